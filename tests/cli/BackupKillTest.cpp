// `sentinoractl backup` killed in the middle of a dump: the dump tool ends
// with it, and the next pass removes what the killed run left behind.
#include "CtlRunner.h"
#include "helpers/ProcessTable.h"
#include "helpers/TestServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

namespace {

QStringList filesIn(const QString& folder, const QString& filter)
{
    return QDir(folder).entryList({filter}, QDir::Files | QDir::Hidden);
}

} // namespace

TEST(BackupKill, TheDumpEndsWithTheRunAndTheNextPassLeavesNothingBehind)
{
    DumpScene scene(u"kill"_s);
    const QString& config = scene.config;
    const QString& scripts = scene.scripts;
    // The user's private runtime folder, where the dump tool's option file lives.
    const QString runtime = scene.dir.filePath(u"run"_s);
    ASSERT_TRUE(QDir().mkdir(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_RUNTIME_DIR"_s, runtime);

    // The dump waits on the table's lock after writing the script's start.
    scene.holdDump();
    QList<qint64> dumps;
    const CtlRun killed = runSentinoractl({u"--config"_s, config, u"backup"_s}, env, [&](QProcess& ctl) {
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && (dumps.isEmpty() || filesIn(scripts, u"*.part"_s).isEmpty() ||
                                          filesIn(runtime, u"sentinora-client-*"_s).isEmpty())) {
            QThread::msleep(50);
            dumps =
                childrenNamed(ctl.processId(), "mariadb-dump") + childrenNamed(ctl.processId(), "mysqldump");
        }
        ::kill(pid_t(ctl.processId()), SIGKILL);
    });
    EXPECT_EQ(killed.exitCode, -1);
    ASSERT_EQ(dumps.size(), 1);
    // The killed run could not tidy up; its dump tool did not outlive it.
    EXPECT_EQ(filesIn(scripts, u"*.part"_s).size(), 1);
    EXPECT_EQ(filesIn(runtime, u"sentinora-client-*"_s).size(), 1);
    EXPECT_TRUE(allEnd(dumps, 10000)) << "the dump tool goes on after its run was killed";
    scene.releaseDump();

    const CtlRun next = runSentinoractl({u"--config"_s, config, u"backup"_s}, env);
    EXPECT_EQ(next.exitCode, 0) << next.err.toStdString();
    EXPECT_TRUE(next.out.contains(u"Apagado arquivo incompleto: "_s)) << next.out.toStdString();
    EXPECT_EQ(filesIn(scripts, u"*.part"_s), QStringList());
    EXPECT_EQ(filesIn(runtime, u"sentinora-client-*"_s), QStringList());
    EXPECT_EQ(filesIn(scripts, u"*_backup.sql"_s).size(), 1);
}
