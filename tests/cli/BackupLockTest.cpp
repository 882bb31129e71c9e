// Backup passes that meet: one at a time over the backup folder. A pass that
// may not wait says who holds the folder; one that waits does not dump again
// what the other pass backed up meanwhile.
#include "CtlRunner.h"
#include "helpers/TestServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

namespace {

QStringList filesIn(const QString& folder, const QString& filter)
{
    return QDir(folder).entryList({filter}, QDir::Files | QDir::Hidden);
}

// Waits until the running program has printed `text`, without taking its
// output from the run's record.
bool printed(QProcess& process, const QByteArray& text, int msecs)
{
    const QDeadlineTimer deadline(msecs);
    while (!process.peek(1 << 20).contains(text)) {
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(100);
    }
    return true;
}

} // namespace

TEST(BackupLock, ASecondPassSaysWhoHoldsTheFolderOrWaitsAndDoesNotDumpTwice)
{
    DumpScene scene(u"lock"_s);
    const QString& config = scene.config;
    const QString& scripts = scene.scripts;
    // A killed run's unfinished archive: only a holder of the folder may
    // tell it from one being written.
    ASSERT_TRUE(QDir().mkpath(scripts));
    const QString leftover = scripts + u"/velho_01012026_000000_backup.7z.tmp"_s;
    QFile(leftover).open(QIODevice::WriteOnly);

    // The first run's dump waits on the table's lock, holding the folder.
    scene.holdDump();
    CtlRun refused;
    CtlRun waiting;
    qint64 firstPid = 0;
    const CtlRun first = runSentinoractl({u"--config"_s, config, u"backup"_s}, {}, [&](QProcess& ctl) {
        firstPid = ctl.processId();
        ASSERT_TRUE(printed(ctl, "Fazendo Backup do Banco", 30000));
        QThread::msleep(300);
        refused = runSentinoractl({u"--config"_s, config, u"--sem-esperar"_s, u"backup"_s});
        waiting = runSentinoractl({u"--config"_s, config, u"backup"_s}, {}, [&](QProcess& second) {
            EXPECT_TRUE(printed(second, "Aguardando a pasta de backups", 30000));
            scene.releaseDump();
        });
    });
    scene.releaseDump();

    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.contains(u"Apagado arquivo incompleto: "_s + leftover)) << first.out.toStdString();
    EXPECT_FALSE(QFile::exists(leftover));

    EXPECT_EQ(refused.exitCode, 1);
    const QString holder = u"processo %1 (sentinoractl, tarefa backup)"_s.arg(firstPid);
    EXPECT_TRUE(refused.err.contains(u"Backup não realizado: a pasta de backups está em uso ("_s + holder))
        << refused.err.toStdString();
    EXPECT_FALSE(refused.out.contains(u"Fazendo Backup do Banco"_s)) << refused.out.toStdString();

    EXPECT_EQ(waiting.exitCode, 0) << waiting.err.toStdString();
    EXPECT_TRUE(waiting.out.contains(u"Aguardando a pasta de backups, em uso ("_s + holder))
        << waiting.out.toStdString();
    EXPECT_TRUE(waiting.out.contains(u"Backup do Banco "_s + scene.scratch.name().toUpper() +
                                     u" já feito pela execução aguardada: não repetido"_s))
        << waiting.out.toStdString();
    // One backup of the database, whole, archived; nothing half-made.
    EXPECT_EQ(filesIn(scripts, u"*.manifest.json"_s).size(), 1);
    EXPECT_EQ(filesIn(scripts, u"*.7z"_s).size(), 1);
    EXPECT_EQ(filesIn(scripts, u"*.tmp"_s), QStringList());
    EXPECT_EQ(filesIn(scripts, u"*.part"_s), QStringList());
}

// The test restore holds the folder too: a backup that may not wait is
// refused while it runs, and the other way round.
TEST(BackupLock, TheTestRestoreAndABackupDoNotMeet)
{
    QTemporaryDir dir(qEnvironmentVariable("SENTINORA_TEST_TMP", QDir::tempPath()) + u"/lock-XXXXXX"_s);
    ScratchDatabase scratch;
    TestUser user(u"senha"_s, scratch.name());
    const QString config = writeCtlConfig(dir.path(), user.settings(u"senha"_s, scratch.name()));
    const QString scripts = dir.filePath(u"c/bkp/bkp"_s);
    ASSERT_TRUE(QDir().mkpath(scripts));
    // Held as a pass of another program would hold it.
    QProcess holder;
    holder.start(u"flock"_s, {scripts + u"/../sentinora-backup.lock"_s, u"sleep"_s, u"30"_s});
    ASSERT_TRUE(holder.waitForStarted());
    QThread::msleep(300);
    const CtlRun verify = runSentinoractl({u"--config"_s, config, u"--sem-esperar"_s, u"verificar"_s});
    holder.kill();
    holder.waitForFinished();
    EXPECT_EQ(verify.exitCode, 1);
    EXPECT_TRUE(
        verify.err.contains(u"Verificação não realizada: a pasta de backups está em uso (outra execução)"_s))
        << verify.err.toStdString();
}

// Backups on media this machine cannot write (a copied folder, a disk
// mounted read-only): the restore's hold on the folder is taken elsewhere
// and the restore goes on. The folder is made immutable, which root too
// must respect, where the filesystem allows it.
TEST(BackupLock, ARestoreFromAFolderThatCannotBeWrittenTakesItsLockElsewhere)
{
    DumpScene scene(u"somenteleitura"_s);
    ASSERT_EQ(runSentinoractl({u"--config"_s, scene.config, u"backup"_s}).exitCode, 0);
    const QString parent = QFileInfo(scene.scripts + u"/.."_s).canonicalFilePath();
    QFile::remove(parent + u"/sentinora-backup.lock"_s);
    QFile::remove(parent + u"/sentinora-estoque.lock"_s);
    struct Immutable
    {
        QString path;
        bool set = QProcess::execute(u"chattr"_s, {u"+i"_s, path}) == 0;
        ~Immutable()
        {
            if (set)
                QProcess::execute(u"chattr"_s, {u"-i"_s, path});
        }
    } readOnly{parent};
    if (!readOnly.set)
        GTEST_SKIP() << "chattr +i is not available on " << parent.toStdString();
    const QString copy = scene.scratch.name() + u"_ro"_s;
    scene.root.execute({u"GRANT ALL ON `%1`.* TO '%2'@'localhost'"_s.arg(copy, scene.user.name())});
    // The locks taken elsewhere (the folder's and the stock run's) land in
    // the test's own temporary folder.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"TMPDIR"_s, scene.dir.path());
    const CtlRun run = runSentinoractl(
        {u"--config"_s, scene.config, u"restaurar"_s, scene.scratch.name(), u"--como"_s, copy}, environment);
    EXPECT_EQ(QDir(scene.dir.path()).entryList({u"sentinora-trava-*.lock"_s}, QDir::Files).size(), 2);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();
    EXPECT_EQ(scene.root.query({u"SELECT COUNT(*) FROM `%1`.grande"_s.arg(copy)}).value(0, 0).toInt(), 2);
    scene.root.execute({u"DROP DATABASE IF EXISTS `%1`"_s.arg(copy)});
}
