#include "verify/VerifyLauncher.h"

#include "core/ActivityLog.h"
#include "helpers/BackupFixture.h"

#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QTimer>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

namespace {

// Waits for the launcher's run to end; its exit code, or -2 after a minute.
int waitForRun(VerifyLauncher& launcher)
{
    int code = -2;
    QEventLoop loop;
    QObject::connect(&launcher, &VerifyLauncher::finished, &loop, [&](int exitCode) {
        code = exitCode;
        loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (launcher.running())
        loop.exec();
    return code;
}

} // namespace

TEST(VerifyLauncher, StartsTheCheckOnceWhenTheHourIsCrossedAtLowPriority)
{
    QTemporaryDir dir(testTempTemplate());
    const QString program = dir.filePath(u"verificar"_s);
    writeFile(program, "#!/bin/sh\necho \"prioridade $(nice) $*\"\n"
                       "[ -n \"$SENTINORA_LINE_PRIORITY\" ] && p6='<6>' p3='<3>'\n"
                       "echo \"${p6}Verificação do banco LOJA: restaurável\"\n"
                       "echo \"${p3}Verificação do banco SEDE: não restaurável: tabela t ausente\"\n"
                       "echo 'Backup não restaurável: sede' >&2\n"
                       "exit 1\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    ActivityLog log;
    QMap<QString, ActivityLog::Priority> priorities;
    QObject::connect(
        &log, &ActivityLog::lineAppended,
        [&](const QString& line, ActivityLog::Priority priority) { priorities.insert(line, priority); });
    MockClock clock;
    clock.set(QDateTime(QDate(2025, 5, 9), QTime(2, 59, 40)));
    VerifySettings settings;
    settings.hour = QTime(3, 0);
    VerifyLauncher launcher(log, clock, settings, program, {u"--config"_s, u"x.ini"_s, u"verificar"_s});

    clock.advanceSeconds(15); // 02:59:55
    launcher.tick();
    EXPECT_FALSE(launcher.running());
    clock.advanceSeconds(30); // 03:00:25: crossed
    launcher.tick();
    ASSERT_TRUE(launcher.running());
    clock.advanceSeconds(30);
    launcher.tick(); // the same day's hour, already started
    EXPECT_EQ(waitForRun(launcher), 1);

    // Each line keeps the priority the check gave it; its standard error
    // and its failure are errors. (Standard error may come in before the
    // last lines of standard output.)
    using P = ActivityLog::Priority;
    const QMap<QString, P> expected{
        {u"prioridade 10 --config x.ini verificar"_s, P::Info},
        {u"Verificação do banco LOJA: restaurável"_s, P::Info},
        {u"Verificação do banco SEDE: não restaurável: tabela t ausente"_s, P::Error},
        {u"Backup não restaurável: sede"_s, P::Error},
        {u"Verificação dos backups terminou com o código 1"_s, P::Error}};
    EXPECT_EQ(priorities, expected);
    EXPECT_EQ(log.lines().size(), 1 + expected.size());
    EXPECT_EQ(log.lines().last(), u"Verificação dos backups terminou com o código 1"_s);
    // A tick late by hours still starts the next day's run; an empty hour
    // switches it off.
    clock.advanceHours(30);
    launcher.tick();
    EXPECT_TRUE(launcher.running());
    waitForRun(launcher);
    settings.hour = QTime();
    VerifyLauncher off(log, clock, settings, program, {});
    clock.advanceDays(1);
    off.tick();
    EXPECT_FALSE(off.running());
}
