// The one reader of the backup folder and its one idea of a good backup,
// which `estado` and the age alarm both judge by.
#include "backup/BackupFolder.h"

#include "backup/BackupFileName.h"
#include "backup/BackupFiles.h"
#include "backup/DumpPass.h"
#include "backup/GoodBackups.h"
#include "config/Paths.h"
#include "core/FirstSeen.h"
#include "core/JobStateFile.h"
#include "core/StateSection.h"
#include "helpers/BackupFixture.h"
#include "verify/BackupAgeAlarm.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

// Dashes and blanks are kept as they are in file names, so the folder must match these databases
// by the names as written, not by an escaped spelling of them.
TEST(BackupFolder, DumpedNamesWithDashesAndBlanksAreFoundGoodUnderTheirDatabase)
{
    BackupServer server;
    const QString dashed = server.create(u"loja-2"_s);
    const QString blank = server.create(u"a b"_s);
    BackupRig rig(server.login(dashed));
    FazerBackupBancos(rig.ctx(), rig.state, rig.pb);
    // Archiving runs apart from the dump, and waitForAll is false if it is not done within 120 s,
    // so the judge below sees finished archives.
    ASSERT_TRUE(rig.state.archiver().waitForAll(120000));

    // The folder is read as of the rig's clock, which is the same time the pass stamped its files
    // with.
    const BackupFolder folder(backupFolder(rig.services.paths), rig.services.clock.now());
    EXPECT_TRUE(folder.databases().contains(dashed)) << folder.databases().join(u", "_s).toStdString();
    EXPECT_TRUE(folder.databases().contains(blank)) << folder.databases().join(u", "_s).toStdString();
    ArchiveCheck archives;
    // GoodBackups decides for each database from what the BackupFolder listed and what
    // ArchiveCheck finds in its archives.
    GoodBackups judge(folder, archives);
    for (const QString& name : {dashed, blank}) {
        const DatabaseBackups found = judge.of(name);
        ASSERT_TRUE(found.good) << name.toStdString();
        EXPECT_TRUE(found.scriptComplete);
        // The database name comes from the manifest, and it must agree with the name the file was
        // found under.
        EXPECT_EQ(found.good->manifest->database, name);
    }
}

// A script kept without its manifest, and an archive whose script was
// removed, are good backups for both; a cut script beside a broken archive
// is good for neither.
TEST(BackupFolder, EstadoAndTheAgeAlarmAgreeOnWhichBackupsAreGood)
{
    BackupServer server;
    const QString script = server.create(u"script"_s);
    const QString archive = server.create(u"arquivo"_s);
    const QString cut = server.create(u"cortado"_s);
    BackupRig rig(server.login(script));
    AlertMailbox mailbox(rig);
    auto& [peer, sender, memo] = mailbox;
    const QDateTime now = rig.services.clock.now();
    // All three are entered as first seen ten days back, so neither the alarm nor the judge can
    // spare them for being new.
    updateStateSection(rig.services.paths.stateFile(), FirstSeen::section, [&](QJsonObject& s) {
        for (const QString& name : {script, archive, cut})
            s.insert(name, now.addDays(-10).toString(Qt::ISODate));
    });
    // The stamp is an hour before now, so these backups lie in the past.
    const QDateTime stamp = now.addSecs(-3600);
    // This one is a complete script: it ends with the dump tool's completion line, and no manifest
    // is written beside it.
    writeFile(rig.scriptOf(script, stamp), "CREATE TABLE t (a int);\n-- Dump completed on 2025-01-01\n");
    const QString packed = rig.scriptOf(archive, stamp);
    writeFile(packed, "CREATE TABLE t (a int);\n-- Dump completed on 2025-01-01\n");
    QProcess zip;
    // 7zz packs the script into an archive with the same base name, .sql swapped for .7z. The
    // switches -bso0 and -bsp0 silence its output and progress.
    zip.start(u"7zz"_s, {u"a"_s, u"-bso0"_s, u"-bsp0"_s, packed.chopped(4) + u".7z"_s, packed});
    ASSERT_TRUE(zip.waitForFinished(60000) && zip.exitCode() == 0)
        << zip.readAllStandardError().toStdString();
    // With the script removed, the archive is all that remains of this backup.
    QFile::remove(packed);
    // The script stops inside an INSERT with no completion line, and the archive beside it is
    // plain text.
    writeFile(rig.scriptOf(cut, stamp), "CREATE TABLE t (a int);\nINSERT INTO t VALUES (1");
    writeFile(rig.scriptOf(cut, stamp).chopped(4) + u".7z"_s, "not an archive");

    // Only the cut database is reported, and the judge below must reach the same verdict for each
    // of the three.
    EXPECT_EQ(BackupAgeAlarm(rig.ctx(), sender, memo).check(6), QStringList{cut});

    const BackupFolder folder(backupFolder(rig.services.paths), now);
    ArchiveCheck archives;
    GoodBackups judge(folder, archives);
    // File name stamps hold whole seconds, so the clock's milliseconds are dropped from the
    // expected time.
    EXPECT_EQ(judge.of(script).newestGood, stamp.addMSecs(-stamp.time().msec()));
    EXPECT_EQ(judge.of(archive).newestGood, stamp.addMSecs(-stamp.time().msec()));
    // Good means the archive was tested and passed, not merely found.
    EXPECT_EQ(judge.of(archive).archiveTest, ArchiveTest::Good);
    const DatabaseBackups broken = judge.of(cut);
    EXPECT_FALSE(broken.good);
    EXPECT_FALSE(broken.scriptComplete);
    // The test of the text file that stands where the archive should be fails, and the cut script
    // does not make up for it.
    EXPECT_EQ(broken.archiveTest, ArchiveTest::Bad);
}

TEST(BackupFolder, AShortenedNameIsReadBackThroughItsManifestAndAFutureStampIsSetApart)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    const QDateTime now(QDate(2025, 3, 10), QTime(12, 0));
    // 204 bytes is more than maxFileNamePartBytes (186, the UTF-8 size of atTheLimit in
    // BackupFilesTest: 1 + 37×2 + 111), so the file name holds a shortened part.
    const QString longName = u"loja"_s + QString(200, u'x');
    // Because the file name is shortened, only the manifest can give the full database name back.
    const QString base = folder + BackupFileName::base(longName, now.addSecs(-3600));
    writeFile(base + u".sql"_s, "-- Dump completed\n");
    BackupManifest manifest;
    manifest.database = longName;
    manifest.dumpStart = now.addSecs(-3600);
    manifest.dumpEnd = now.addSecs(-3000);
    manifest.script = QFileInfo(base + u".sql"_s).fileName();
    // Any 64 characters, the length of a SHA-256 written in hex.
    manifest.sha256 = QByteArray(64, 'a');
    manifest.write(base + u".manifest.json"_s);
    // Two days ahead of now: this archive is set apart as a future backup.
    const QString future = folder + BackupFileName::base(longName, now.addDays(2));
    writeFile(future + u".7z"_s, "x");
    // A file whose name is no backup name; unreadable() must stay empty, so the file is passed
    // over, not reported.
    writeFile(folder + u"notas.txt"_s, "x");

    const BackupFolder backups(folder, now);
    EXPECT_TRUE(backups.unreadable().isEmpty()) << backups.unreadable().join(u'\n').toStdString();
    // Both files carry only the shortened part, yet the database is listed under its full name.
    EXPECT_EQ(backups.databases(), QStringList{longName});
    // The future archive is not counted among the backups; only the script an hour old is.
    ASSERT_EQ(backups.of(longName).size(), 1);
    // end() comes from the manifest's dumpEnd, not from the stamp in the file name.
    EXPECT_EQ(backups.of(longName).first().end(), now.addSecs(-3000));
    ASSERT_TRUE(backups.future(longName));
    EXPECT_EQ(backups.future(longName)->archive, future + u".7z"_s);
}
