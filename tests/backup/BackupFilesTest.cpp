#include "backup/BackupFiles.h"

#include "BackupFixture.h"

#include <QFileInfo>
#include <QSet>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

TEST(BackupFiles, NamesCarryTheDatabaseAndTheStampOfItsTurn)
{
    const QDateTime stamp(QDate(2025, 2, 3), QTime(9, 5, 7));
    struct Case
    {
        QString root, database, script;
    };
    for (const Case& c : {
             Case{u"/c/"_s, u"loja"_s, u"/c/bkp/bkp/loja_03022025_090507_backup.sql"_s},
             Case{u"/c/"_s, u"MySQL"_s, u"/c/bkp/bkp/MySQL_03022025_090507_backup.sql"_s},
             // A name cannot lead the script out of the backup folder.
             Case{u"/c/"_s, u"../../etc/x"_s,
                  u"/c/bkp/bkp/@002e@002e@002f@002e@002e@002fetc@002fx_03022025_090507_backup.sql"_s},
         }) {
        const BackupFiles files = BackupFiles::make(c.root, c.database, stamp);
        EXPECT_EQ(files.script, c.script);
        EXPECT_EQ(files.archiveBase + u".sql"_s, c.script);
        EXPECT_EQ(files.folder, u"/c/bkp/bkp/"_s);
    }
    EXPECT_EQ(backupStamp(QDateTime(QDate(2025, 12, 31), QTime(23, 59, 58))), u"31122025_235958"_s);
}

TEST(BackupFiles, EveryDatabaseNameHasAFileNameOfItsOwn)
{
    struct Case
    {
        QString database, part;
    };
    const Case cases[] = {
        // Names of letters, digits and '_' keep the file names they had.
        {u"loja"_s, u"loja"_s},
        {u"Loja_2024_b"_s, u"Loja_2024_b"_s},
        // Everything else is escaped, '@' too, so that no two names meet.
        {u"a/b"_s, u"a@002fb"_s},
        {u"a_b"_s, u"a_b"_s},
        {u"a@002fb"_s, u"a@0040002fb"_s},
        {u"a\\b"_s, u"a@005cb"_s},
        {u"b c"_s, u"b@0020c"_s},
        {u"loja-2"_s, u"loja@002d2"_s},
        {u"lojação"_s, u"loja@00e7@00e3o"_s},
        {u".."_s, u"@002e@002e"_s},
        {u"\u20ac"_s, u"@20ac"_s},
    };
    QSet<QString> parts;
    for (const Case& c : cases) {
        EXPECT_EQ(fileNamePart(c.database), c.part) << c.database.toStdString();
        EXPECT_EQ(databaseOfFileNamePart(c.part), std::optional<QString>(c.database)) << c.part.toStdString();
        parts.insert(c.part);
    }
    EXPECT_EQ(parts.size(), std::size(cases));
    // Only the spelling the names are written with reads back.
    for (const QString& part : {u"a@002Fb"_s, u"a@02f"_s, u"a@0061"_s, u"a-b"_s, u"a@zzzz"_s, u"a@"_s})
        EXPECT_EQ(databaseOfFileNamePart(part), std::nullopt) << part.toStdString();

    const std::optional<BackupFileName> parsed =
        BackupFileName::parse(u"a@002fb_x_03022025_090507_backup.7z"_s);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->databasePart, u"a@002fb_x"_s);
    EXPECT_EQ(parsed->stamp, QDateTime(QDate(2025, 2, 3), QTime(9, 5, 7)));
    EXPECT_EQ(parsed->extension, u"7z"_s);
    EXPECT_FALSE(BackupFileName::parse(u"a_03022025_090507_backup.sql.part"_s));
    EXPECT_FALSE(BackupFileName::parse(u"a_32132025_090507_backup.sql"_s));
}

TEST(BackupFiles, OnlyTheThreeNamedDatabasesAreLeftOut)
{
    for (const QString& name : {u"mysql"_s, u"test"_s, u"information_schema"_s})
        EXPECT_TRUE(isExcludedDatabase(name)) << name.toStdString();
    for (const QString& name : {u"MySQL"_s, u"Test"_s, u"INFORMATION_SCHEMA"_s, u"performance_schema"_s,
                                u"sys"_s, u"varejola"_s, u"mysql "_s})
        EXPECT_FALSE(isExcludedDatabase(name)) << name.toStdString();
}

TEST(BackupFiles, TheRootComesFromBkpTxtOrIsTheDriveRoot)
{
    QTemporaryDir dir(testTempTemplate());
    const Paths paths(dir.path(), u"/nonexistent-program/sentinora"_s);
    const QString marker = paths.bkpFile(u"bkp.txt"_s);
    const QString named = dir.path() + u"/copias"_s;
    struct Case
    {
        const char* name;
        QByteArray content; // nothing: no bkp.txt
        QString root;
    };
    for (const Case& c : {
             Case{"no bkp.txt", {}, dir.path() + u"/"_s},
             Case{"folder with separator", (named + u"/\r\nsegunda linha\r\n"_s).toUtf8(), named + u"/"_s},
             Case{"folder without separator", (u"  "_s + named + u"\t\n"_s).toUtf8(), named + u"/"_s},
             Case{"empty line", QByteArray("  \n"), dir.path() + u"/"_s},
         }) {
        SCOPED_TRACE(c.name);
        QFile::remove(marker);
        QDir(named).removeRecursively();
        if (!c.content.isNull())
            writeFile(marker, c.content);
        EXPECT_EQ(backupRoot(paths), c.root);
        EXPECT_EQ(QFileInfo(named).isDir(), c.root.startsWith(named));
        // Where the dumps go, and where every reader of the backups looks.
        EXPECT_EQ(backupFolder(paths), c.root + u"bkp/bkp/"_s);
    }
}
