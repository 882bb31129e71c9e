#include "backup/BackupFiles.h"

#include "BackupFixture.h"

#include <QFileInfo>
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
             Case{u"/c/"_s, u"../../etc/x"_s, u"/c/bkp/bkp/.._.._etc_x_03022025_090507_backup.sql"_s},
         }) {
        const BackupFiles files = BackupFiles::make(c.root, c.database, stamp);
        EXPECT_EQ(files.script, c.script);
        EXPECT_EQ(files.archiveBase + u".sql"_s, c.script);
        EXPECT_EQ(files.folder, u"/c/bkp/bkp/"_s);
    }
    EXPECT_EQ(backupStamp(QDateTime(QDate(2025, 12, 31), QTime(23, 59, 58))), u"31122025_235958"_s);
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
    }
    EXPECT_EQ(retentionFolder(paths), dir.path() + u"/bkp/bkp/"_s);
}
