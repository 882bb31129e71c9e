// sentinoractl stopped by a signal takes its children and its files with it;
// one killed leaves them to the next start.
#include "CtlRunner.h"
#include "helpers/Leftovers.h"
#include "helpers/ProcessTable.h"
#include "helpers/TestServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

namespace {

// A folder of the test's own with the runtime and temporary folders the
// program is given.
struct Scene
{
    // Each Scene gets its own folder under SENTINORA_TEST_TMP, or under the system temp folder,
    // and it is removed along with the Scene.
    QTemporaryDir dir{qEnvironmentVariable("SENTINORA_TEST_TMP", QDir::tempPath()) + u"/stop-XXXXXX"_s};
    QString runtime = dir.filePath(u"run"_s);
    QString tmp = dir.filePath(u"tmp"_s);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    Scene()
    {
        // Both folders are made owner-only (0700), as a runtime folder is expected to be.
        for (const QString& folder : {runtime, tmp})
            QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The program's runtime and temporary files then land in folders the test can inspect.
        env.insert(u"XDG_RUNTIME_DIR"_s, runtime);
        env.insert(u"TMPDIR"_s, tmp);
    }

    // These are the work folders of the verificar job found in tmp. The test watches one appear
    // and then expects it gone.
    QStringList verifyFolders() const
    {
        return QDir(tmp).entryList({u"sentinora-verificar-*"_s}, QDir::Dirs);
    }
};

} // namespace

TEST(Stop, VerificarStoppedByCtrlCEndsItsServerAndRemovesItsFolder)
{
    ShopAccount shop(u"stop"_s);
    Connection root(serverSettings());
    // Enough rows for the restore to take a while.
    root.execute(
        {u"CREATE TABLE `%1`.grande (id INT PRIMARY KEY, texto VARCHAR(100))"_s.arg(shop.database())});
    // seq_1_to_300000 is a table from MariaDB's sequence engine, so this inserts 300000 rows of
    // 100 characters each.
    root.execute({u"INSERT INTO `%1`.grande SELECT seq, REPEAT('x', 100) FROM `%1`.seq_1_to_300000"_s.arg(
        shop.database())});
    Scene scene;
    const QString config = writeCtlConfig(scene.dir.path(), shop.settings());
    // The backup must exist first, because verificar restores it into a throwaway server.
    const CtlRun backup = runSentinoractl({u"--config"_s, config, u"backup"_s}, scene.env);
    ASSERT_EQ(backup.exitCode, 0) << backup.out.toStdString() << backup.err.toStdString();

    // Collects every mariadbd child seen at any point, so that all of them can be checked for
    // having ended after the stop.
    QList<qint64> servers;
    QElapsedTimer since;
    // The callback runs while the binary is still running and sends the signal itself.
    const CtlRun stopped =
        runSentinoractl({u"--config"_s, config, u"verificar"_s}, scene.env, [&](QProcess& ctl) {
            // Caught once the throwaway server answers on its socket.
            const QDeadlineTimer deadline(120000);
            bool serving = false;
            // Polls every 10 ms until the server answers, the 120 s deadline passes, or the binary
            // exits on its own.
            while (!serving && !deadline.hasExpired() && ctl.state() == QProcess::Running) {
                for (const qint64 pid : childrenNamed(ctl.processId(), "mariadbd")) {
                    if (!servers.contains(pid))
                        servers.append(pid);
                }
                const QStringList folders = scene.verifyFolders();
                // Serving means the first verify folder holds the entry "s", the socket the
                // comment above waits for.
                serving =
                    !folders.isEmpty() && QFileInfo::exists(QDir(scene.tmp).filePath(folders[0] + u"/s"_s));
                if (!serving)
                    QThread::msleep(10);
            }
            ASSERT_TRUE(serving) << "the throwaway server never ran";
            // Looks once more after serving begins, because a server may have started after the
            // last poll. Duplicate pids do no harm to the end check.
            servers += childrenNamed(ctl.processId(), "mariadbd");
            ASSERT_EQ(scene.verifyFolders().size(), 1);
            // The timer starts right before SIGINT, so elapsed() measures only the time the
            // program takes to stop.
            since.start();
            ::kill(pid_t(ctl.processId()), SIGINT);
        });
    // A failed ASSERT inside the lambda returns from the lambda without sending the kill. In that
    // case the timer was never started.
    ASSERT_TRUE(since.isValid());
    EXPECT_LT(since.elapsed(), 10000) << "still running 10 s after SIGINT";
    // 128 plus the signal number, the shell's convention; for SIGINT (2) that is 130.
    EXPECT_EQ(stopped.exitCode, 128 + SIGINT) << stopped.out.toStdString() << stopped.err.toStdString();
    EXPECT_EQ(stopped.out.count(u"Encerrado pelo sinal SIGINT: "_s), 1) << stopped.out.toStdString();
    EXPECT_TRUE(stopped.out.contains(u"interrompido mariadbd (pid "_s)) << stopped.out.toStdString();
    EXPECT_EQ(scene.verifyFolders(), QStringList()) << "the restored shop data stays behind";
    // allEnd gives the collected pids up to 5000 ms to be gone.
    EXPECT_TRUE(allEnd(servers, 5000)) << "a throwaway server outlived its run";
}

TEST(Stop, AStartRemovesWhatAKilledRunLeftAndKeepsWhatALiveRunHolds)
{
    Scene scene;
    // A default ConnectionSettings with user ninguem and a socket path where nothing listens, so
    // the job's connection fails.
    ConnectionSettings nowhere;
    nowhere.user = u"ninguem"_s;
    nowhere.socket = scene.dir.filePath(u"no-server.sock"_s);
    const QString config = writeCtlConfig(scene.dir.path(), nowhere);
    // Lays out leftovers in the backup folder c/bkp/bkp, the runtime folder and tmp. Some of them
    // are abandoned by a killed run; others are held by a live run.
    const Leftovers leftovers(scene.dir.filePath(u"c/bkp/bkp"_s), scene.runtime, scene.tmp);

    // The job itself cannot connect: what a killed run left goes all the same.
    const CtlRun run = runSentinoractl({u"--config"_s, config, u"idade"_s}, scene.env);
    // Exit status 1 is the failed connection; the cleanup has already happened by then.
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    // Every abandoned entry is gone, while every held one is still there.
    EXPECT_EQ(Leftovers::existing(leftovers.abandoned), QStringList());
    EXPECT_EQ(Leftovers::existing(leftovers.held), leftovers.held);
    // Entries 0, 1 and 3 are files and entry 2 is a verification folder, and each gets its own
    // line in the output.
    for (const QString& line : {u"Apagado arquivo incompleto: "_s + leftovers.abandoned[0],
                                u"Apagado arquivo incompleto: "_s + leftovers.abandoned[1],
                                u"Apagada pasta de verificação abandonada: "_s + leftovers.abandoned[2],
                                u"Apagado arquivo incompleto: "_s + leftovers.abandoned[3]})
        EXPECT_TRUE(run.out.contains(line + u'\n')) << line.toStdString() << "\n" << run.out.toStdString();
}
