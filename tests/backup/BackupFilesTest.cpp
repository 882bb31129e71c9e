#include "backup/BackupFiles.h"

#include "backup/BackupFileName.h"
#include "helpers/BackupFixture.h"

#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>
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
                  u"/c/bkp/bkp/@002e.@002f..@002fetc@002fx_03022025_090507_backup.sql"_s},
             Case{u"/c/"_s, u"loja-2"_s, u"/c/bkp/bkp/loja-2_03022025_090507_backup.sql"_s},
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
        // A name that is safe in a file name stands as it is: letters of any
        // script, digits, '_', '-', '.' after the first, blanks and the like.
        {u"loja"_s, u"loja"_s},
        {u"Loja_2024_b"_s, u"Loja_2024_b"_s},
        {u"loja-2"_s, u"loja-2"_s},
        {u"loja.centro"_s, u"loja.centro"_s},
        {u"b c"_s, u"b c"_s},
        {u"lojação"_s, u"lojação"_s},
        {u"магазин"_s, u"магазин"_s},
        {u"店"_s, u"店"_s},
        {u"\u20ac$+#(1)"_s, u"\u20ac$+#(1)"_s},
        {u"a\U0001F600b"_s, u"a\U0001F600b"_s},
        {u"a_b"_s, u"a_b"_s},
        {u"a."_s, u"a."_s},
        // What no file name may hold, a leading '.' and '@' are escaped.
        {u"a/b"_s, u"a@002fb"_s},
        {u"a\\b"_s, u"a@005cb"_s},
        {u":*?\"<>|"_s, u"@003a@002a@003f@0022@003c@003e@007c"_s},
        {u"a\tb\nc\x7f"_s, u"a@0009b@000ac@007f"_s},
        {u".."_s, u"@002e."_s},
        {u".oculto"_s, u"@002eoculto"_s},
        {u"../../etc/x"_s, u"@002e.@002f..@002fetc@002fx"_s},
        {u"a@b"_s, u"a@0040b"_s},
        {u"a@002fb"_s, u"a@0040002fb"_s},
        {u"a"_s + QChar(0xd800) + u"b"_s, u"a@d800b"_s}, // half a surrogate pair
    };
    QSet<QString> parts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.database.toStdString());
        EXPECT_EQ(fileNamePart(c.database), c.part);
        EXPECT_EQ(databaseOfFileNamePart(c.part), std::optional<QString>(c.database));
        for (const QChar bad : u"/\\:*?\"<>|"_s)
            EXPECT_FALSE(c.part.contains(bad));
        EXPECT_FALSE(c.part.startsWith(u'.'));
        parts.insert(c.part);
    }
    // Distinct names never meet.
    EXPECT_EQ(parts.size(), std::size(cases));

    // Last round's names, every character outside [A-Za-z0-9_] escaped,
    // still read back; where both encodings write the same N they agree.
    for (const Case& c : {
             Case{u"loja-2"_s, u"loja@002d2"_s},
             Case{u"loja.centro"_s, u"loja@002ecentro"_s},
             Case{u"b c"_s, u"b@0020c"_s},
             Case{u"lojação"_s, u"loja@00e7@00e3o"_s},
             Case{u".."_s, u"@002e@002e"_s},
             Case{u"a/b"_s, u"a@002fb"_s},
             Case{u"a@002fb"_s, u"a@0040002fb"_s},
             Case{u"\u20ac"_s, u"@20ac"_s},
         }) {
        EXPECT_EQ(databaseOfFileNamePart(c.part), std::optional<QString>(c.database)) << c.part.toStdString();
    }

    // Only the spellings names were written with read back: no N stands for
    // two databases.
    for (const QString& part :
         {u"a@002Fb"_s, u"a@02f"_s, u"a@0061"_s, u"a@zzzz"_s, u"a@"_s, u"a@002d-b"_s, u".x"_s, u"a:b"_s})
        EXPECT_EQ(databaseOfFileNamePart(part), std::nullopt) << part.toStdString();

    const std::optional<BackupFileName> parsed =
        BackupFileName::parse(u"a@002fb_x_03022025_090507_backup.7z"_s);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->databasePart, u"a@002fb_x"_s);
    EXPECT_EQ(parsed->database(), u"a/b_x"_s);
    EXPECT_EQ(parsed->stamp, QDateTime(QDate(2025, 2, 3), QTime(9, 5, 7)));
    EXPECT_EQ(parsed->extension, u"7z"_s);
    EXPECT_EQ(BackupFileName::parse(u"loja-2_03022025_090507_backup.sql"_s)->database(), u"loja-2"_s);
    EXPECT_EQ(BackupFileName::parse(u"loja@002d2_03022025_090507_backup.sql"_s)->database(), u"loja-2"_s);
    // A name no encoding wrote stands for itself.
    EXPECT_EQ(BackupFileName::parse(u"a@b_03022025_090507_backup.sql"_s)->database(), u"a@b"_s);
    EXPECT_FALSE(BackupFileName::parse(u"a_03022025_090507_backup.sql.part"_s));
    EXPECT_FALSE(BackupFileName::parse(u"a_32132025_090507_backup.sql"_s));
}

// MariaDB takes names of 64 characters; encoded, with the stamp and the
// longest extension, some would not fit in a file name of 255 bytes.
TEST(BackupFiles, ANameTooLongForAFileNameIsShortenedWithAHashOfTheFullName)
{
    const QString escaped = u"loja"_s + QString(50, u':');       // 254 bytes encoded
    const QString threeByte = QString(63, QChar(u'店'));         // 189 bytes
    const QString pairs = QString(u"\U0001F600"_s).repeated(50); // 200 bytes, 4 a character
    const QString atTheLimit = u"a"_s + u"é"_s.repeated(37) + QString(111, u'b');
    ASSERT_EQ(atTheLimit.toUtf8().size(), maxFileNamePartBytes);

    // A name that fits stands as before, even at the very limit.
    for (const QString& name :
         {u"αβγδεζηθικλμνξοπρστυφχψωαβγδεζηθικλμνξοπρστυφχψωαβγδεζηθικλμ"_s, atTheLimit}) {
        EXPECT_EQ(fileNamePart(name), name);
        EXPECT_FALSE(isShortenedPart(fileNamePart(name)));
    }
    QSet<QString> parts;
    for (const QString& name : {escaped, escaped.chopped(1) + u'?', threeByte, pairs}) {
        SCOPED_TRACE(name.toStdString());
        const QString part = fileNamePart(name);
        EXPECT_TRUE(isShortenedPart(part)) << part.toStdString();
        EXPECT_LE(part.toUtf8().size(), maxFileNamePartBytes);
        EXPECT_GE(part.toUtf8().size(), maxFileNamePartBytes - 4); // cut only where a character ends
        EXPECT_EQ(QString::fromUtf8(part.toUtf8()), part);         // no half of a surrogate pair
        EXPECT_EQ(fileNamePart(name), part);
        for (const QChar bad : u"/\\:*?\"<>|"_s)
            EXPECT_FALSE(part.contains(bad));
        EXPECT_EQ(databaseOfFileNamePart(part), std::nullopt);
        const QString script =
            BackupFileName::base(name, QDateTime(QDate(2025, 2, 3), QTime(9, 5, 7))) + u".manifest.json"_s;
        EXPECT_LE(script.toUtf8().size() + 32, 255);
        const std::optional<BackupFileName> parsed = BackupFileName::parse(script);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->database(), part);
        parts.insert(part);
    }
    // Names that differ only past the cut still get names of their own.
    EXPECT_EQ(parts.size(), 4);
    EXPECT_EQ(fileNamePart(escaped).left(20), u"loja@003a@003a@003a@"_s);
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

// The disk check measures where the backups go: the backup folder (its
// nearest existing parent before the first backup), and the root too when
// bkp.txt moves the backups to another filesystem.
TEST(BackupFiles, TheDiskCheckWatchesTheBackupFolderAndARootOnAnotherDisk)
{
    QTemporaryDir dir(testTempTemplate());
    const Paths paths(dir.path(), u"/nonexistent-program/sentinora"_s);
    EXPECT_EQ(watchedDisks(paths), QStringList{dir.path()}) << "no backup yet: its parent, the root's disk";
    QDir().mkpath(backupFolder(paths));
    EXPECT_EQ(watchedDisks(paths), QStringList{QDir(backupFolder(paths)).absolutePath()});

    // Another filesystem, where the machine has one: /dev/shm is memory.
    QTemporaryDir elsewhere(u"/dev/shm/sentinora-disk-XXXXXX"_s);
    if (!elsewhere.isValid() || QStorageInfo(elsewhere.path()).device() == QStorageInfo(dir.path()).device())
        GTEST_SKIP() << "no second filesystem to move the backups to";
    writeFile(paths.bkpFile(u"bkp.txt"_s), elsewhere.path().toUtf8());
    const QStringList disks = watchedDisks(paths);
    ASSERT_EQ(disks.size(), 2);
    EXPECT_TRUE(disks[0].startsWith(elsewhere.path()));
    EXPECT_EQ(disks[1], paths.root());
}
