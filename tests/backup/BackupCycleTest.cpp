/*
 * Tests the steps of the backup cycle, both alone and through runBackupCycle. The steps covered
 * are removing a backup manager file that is too short, raising the alert for an old last-backup
 * date, and deleting an earlier day's script only when its archive is good. runBackupCycle must
 * also keep going after a dump error, an unreachable server or a missing dump tool. BackupServer
 * creates the databases, and BackupRig provides the context, state, recorded alerts and folders,
 * with a settable clock that decides which day a script belongs to. Archive jobs run in the
 * background, so each run is followed by waitForAll before files and logs are read.
 */
#include "backup/BackupCycle.h"

#include "backup/DumpPass.h"
#include "core/Errors.h"
#include "helpers/BackupFixture.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

TEST(BackupCycle, ABackupManagerFileShorterThanTenBytesIsDeleted)
{
    // 0 and 9 bytes are deleted, 10 stays, and a missing file is no error.
    for (const int size : {0, 9, 10, -1}) { // -1: no file
        SCOPED_TRACE(size);
        QTemporaryDir dir(testTempTemplate());
        const Paths paths(dir.path(), u"/p/sentinora"_s);
        const QString file = dir.path() + u"/corvale/Salvanir.exe"_s;
        if (size >= 0)
            writeFile(file, QByteArray(size, 'x'));
        deleteBrokenBackupManager(paths);
        EXPECT_EQ(QFileInfo::exists(file), size >= 10);
    }
}

TEST(BackupCycle, TheBackupAlertGoesWhenTheLastBackupIsMoreThanThreeDaysOld)
{
    ScratchDatabase db;
    TestServices services(db.admin());
    struct Case
    {
        const char* ultBackup;
        bool alert;
    };
    // 4 days back raises the alert, exactly 3 does not, and a NULL date does not.
    for (const Case& c : {Case{"DATE_SUB(NOW(), INTERVAL 4 DAY)", true},
                          Case{"DATE_SUB(NOW(), INTERVAL 3 DAY)", false}, Case{"NULL", false}}) {
        SCOPED_TRACE(c.ultBackup);
        // Emptied each time so that exactly one row is read.
        db.admin().execute({u"DELETE FROM cadparametos"_s});
        db.admin().execute(
            {u"INSERT INTO cadparametos (UltBackup) VALUES ("_s + QString::fromLatin1(c.ultBackup) + u')'});
        RecordingAlerts alerts;
        checkBackupAge(services.context, alerts);
        EXPECT_EQ(alerts.calls, c.alert ? QStringList{u"EnviaEmailFaltaArquivo"_s} : QStringList{});
    }
    // No row: nothing to compare, no alert.
    db.admin().execute({u"DELETE FROM cadparametos"_s});
    RecordingAlerts alerts;
    checkBackupAge(services.context, alerts);
    EXPECT_TRUE(alerts.calls.isEmpty());

    // A main database without the parameter table: one failure line, and
    // the cycle goes on to the disk check and the retention.
    ScratchDatabase bare(ScratchDatabase::Schema::Empty);
    TestServices elsewhere(bare.admin());
    EXPECT_NO_THROW(checkBackupAge(elsewhere.context, alerts));
    EXPECT_TRUE(alerts.calls.isEmpty());
    ASSERT_EQ(elsewhere.reporter.failures.size(), 1);
    EXPECT_TRUE(elsewhere.reporter.failures[0].startsWith(u"Data do último backup não lida: "_s))
        << elsewhere.reporter.failures[0].toStdString();
    EXPECT_TRUE(elsewhere.reporter.failures[0].contains(u"cadparametos"_s));
}

TEST(BackupCycle, AnEarlierDaysScriptIsDeletedOnlyWhenItsArchiveIsGood)
{
    BackupServer server;
    const QString db = server.create(u"loja"_s, ScratchDatabase::Schema::Shop);
    enum class Archive { Good, None, Failed, Removed };
    struct Case
    {
        const char* name;
        Archive archive;
    };
    for (const Case& c :
         {Case{"good archive", Archive::Good}, Case{"no archiver", Archive::None},
          Case{"archiver failed", Archive::Failed}, Case{"archive removed", Archive::Removed}}) {
        SCOPED_TRACE(c.name);
        BackupRig rig(server.login(db));
        const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
        // The first dump runs with the clock a day back, so its script bears yesterday's name.
        rig.services.clock.set(yesterday);
        if (c.archive == Archive::None)
            rig.state.archiverSearchPath = {rig.root()};
        const QString old = rig.scriptOf(db, yesterday);
        if (c.archive == Archive::Failed)
            QDir().mkpath(old.chopped(4) + u".7z"_s);
        FazerBackupBancos(rig.ctx(), rig.state, rig.pb);
        ASSERT_TRUE(rig.state.archiver().waitForAll(60000));
        // Set after archiving, since writing the dump would otherwise leave the file dated today.
        setModified(old, yesterday);
        if (c.archive == Archive::Removed)
            QFile::remove(old.chopped(4) + u".7z"_s);

        rig.services.clock.set(QDateTime::currentDateTime());
        const QString today = rig.scriptOf(db, rig.services.clock.now());
        runBackupCycle(rig.ctx(), rig.state, rig.pb, rig.alerts, 0);
        ASSERT_TRUE(rig.state.archiver().waitForAll(60000));

        const bool deleted = c.archive == Archive::Good;
        EXPECT_EQ(QFileInfo::exists(old), !deleted);
        EXPECT_EQ(rig.services.log.lines().contains(u"Apagar arquivo "_s + old), deleted);
        EXPECT_EQ(rig.services.log.lines().filter(u"Apagar arquivo "_s).size(), deleted ? 1 : 0);
        EXPECT_TRUE(QFileInfo(today).isFile());
        // The first dump's script stays listed even when deleted; today's is appended after it.
        EXPECT_EQ(rig.state.memArquivo, (QStringList{old, today}));
        EXPECT_EQ(rig.alerts.calls, QStringList{u"EspacoEmDisco"_s});
    }

    // A pass whose script bears an earlier day than the clock at its end (it
    // crossed midnight) keeps it, archive and all: the off-site copy after
    // the pass reads it. The next pass removes it.
    BackupRig rig(server.login(db));
    // Runs with the clock a day ahead, so the pass's own script bears an earlier day than the
    // cycle's clock at its end.
    rig.services.clock.set(QDateTime::currentDateTime().addDays(1));
    runBackupCycle(rig.ctx(), rig.state, rig.pb, rig.alerts, 0);
    ASSERT_TRUE(rig.state.archiver().waitForAll(60000));
    ASSERT_EQ(rig.state.memArquivo.size(), 1);
    const QString own = rig.state.memArquivo.first();
    EXPECT_TRUE(QFileInfo::exists(own));
    EXPECT_TRUE(rig.state.archiver().archived(own));
    // An hour later the next pass removes the script kept by the previous one.
    rig.services.clock.set(rig.services.clock.now().addSecs(3600));
    runBackupCycle(rig.ctx(), rig.state, rig.pb, rig.alerts, 0);
    ASSERT_TRUE(rig.state.archiver().waitForAll(60000));
    EXPECT_FALSE(QFileInfo::exists(own));
}

TEST(BackupCycle, ADumpErrorIsLoggedAndTheLaterDatabasesAndStepsStillRun)
{
    BackupServer server;
    const QString broken = server.create(u"a_quebrado"_s);
    // A view over a dropped table: dumping this database fails. The "a_" and "b_" names put it
    // before the shop.
    server.as(broken).execute({u"CREATE TABLE t (x INT)"_s});
    server.as(broken).execute({u"CREATE VIEW v AS SELECT x FROM t"_s});
    server.as(broken).execute({u"DROP TABLE t"_s});
    const QString shop = server.create(u"b_loja"_s, ScratchDatabase::Schema::Shop);
    server.as(shop).execute(
        {u"INSERT INTO cadparametos (UltBackup) VALUES (DATE_SUB(NOW(), INTERVAL 10 DAY))"_s});

    BackupRig rig(server.login(shop));
    rig.services.clock.set(QDateTime::currentDateTime());
    const QString manager = rig.root() + u"/corvale/Salvanir.exe"_s;
    writeFile(manager, QByteArray(4096, 'x'));
    // Dated 8 days back; with 7 as the cycle's last argument it is expected to be gone afterwards.
    const QString oldFile = rig.scriptFolder() + u"velho.txt"_s;
    writeFile(oldFile, "x");
    setModified(oldFile, rig.services.clock.now().addDays(-8));
    QStringList failureLines; // what the agent's job record counts: the run failed
    QObject::connect(&rig.services.log, &ActivityLog::lineAppended,
                     [&](const QString& line, ActivityLog::Priority priority) {
                         if (priority == ActivityLog::Priority::Error)
                             failureLines.append(line);
                     });

    runBackupCycle(rig.ctx(), rig.state, rig.pb, rig.alerts, 7);
    ASSERT_TRUE(rig.state.archiver().waitForAll(60000));

    const QStringList log = rig.services.log.lines();
    const QStringList errors = log.filter(u"Backup não realizado: "_s);
    EXPECT_EQ(failureLines, errors);
    ASSERT_EQ(errors.size(), 1);
    // The error names the database in upper case, followed by " (" and the detail.
    EXPECT_TRUE(errors[0].startsWith(u"Backup não realizado: "_s + broken.toUpper() + u" ("_s));
    // Removed despite its 4096 bytes, unlike the cases where the server or dump tool is missing.
    EXPECT_FALSE(QFileInfo::exists(manager));
    // The shop was dumped after the failure and stamped, so no alert for it.
    EXPECT_TRUE(QFileInfo(rig.scriptOf(shop, rig.services.clock.now())).isFile());
    EXPECT_EQ(log.filter(u"Finalizando Backup do Banco: "_s + shop.toUpper()).size(), 1);
    EXPECT_EQ(rig.alerts.calls, QStringList{u"EspacoEmDisco"_s});
    // The error comes after the dump's lines, the retention's line last.
    EXPECT_GT(log.indexOf(errors[0]), log.indexOf(u"Compactando aquivo: "_s +
                                                  rig.scriptOf(shop, rig.services.clock.now()).chopped(4)));
    // The retention line, stamped with the clock's time, is the last line of the cycle.
    EXPECT_EQ(log.last(),
              u"Arquivos antigos apagados: "_s + rig.services.formats.dateTime(rig.services.clock.now()));
    EXPECT_FALSE(QFileInfo::exists(oldFile));
    EXPECT_EQ(rig.services.reporter.failures, errors); // for sentinoractl's exit status
}

// A server that cannot be reached or a missing dump tool is an error of the
// cycle, but no reason to delete the backup manager.
TEST(BackupCycle, TheBackupManagerStaysWhenTheServerOrTheDumpToolIsMissing)
{
    BackupServer server;
    const QString shop = server.create(u"loja"_s, ScratchDatabase::Schema::Shop);
    for (const bool serverGone : {true, false}) {
        SCOPED_TRACE(serverGone ? "server refuses" : "no dump tool");
        ConnectionSettings login = server.login(shop);
        // A wrong password makes the server refuse the connection.
        if (serverGone)
            login.password = u"errada"_s;
        BackupRig rig(login);
        // The rig root holds no dump tool, so none is found.
        if (!serverGone)
            rig.state.dumpToolSearchPath = {rig.root()};
        const QString manager = rig.root() + u"/corvale/Salvanir.exe"_s;
        writeFile(manager, QByteArray(4096, 'x'));
        EXPECT_NO_THROW(runBackupCycle(rig.ctx(), rig.state, rig.pb, rig.alerts, 0));
        EXPECT_TRUE(QFileInfo::exists(manager));
        // Without a server the age cannot be read either: a second line, and
        // the disk check and the retention still run.
        const QStringList failures = rig.services.reporter.failures;
        // Without a server the backup date cannot be read either, giving 2 failures; a missing
        // dump tool gives 1.
        ASSERT_EQ(failures.size(), serverGone ? 2 : 1);
        // The first failure is also the second log line, right after the first.
        EXPECT_EQ(rig.services.log.lines().mid(1, 1), failures.mid(0, 1));
        if (serverGone) {
            EXPECT_TRUE(failures[1].startsWith(u"Data do último backup não lida: "_s));
        }
        EXPECT_EQ(rig.alerts.calls.last(), u"EspacoEmDisco"_s);
        EXPECT_TRUE(rig.services.log.lines().last().contains(u"apagado"_s));
    }
}
