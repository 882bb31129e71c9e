// The jobs behind the controller's handlers, as the program wires them.
#include "ShellFixture.h"
#include "app/AgentJobs.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;

TEST(AgentJobs, ShutdownCheckRunsAtTheHourOfEdtHoraAndArmsTimer3)
{
    ScratchDatabase scratch(ScratchDatabase::Schema::Empty);
    Shell shell;
    shell.put(shell.bkpFile(QStringLiteral("sys.txt")), "localhost\n");
    shell.put(shell.programDirFile(QStringLiteral("desliga.txt")), "22:30:00\n");
    TfrmSentinora& frm = shell.make(nullptr, scratch.settings());
    const AgentJobs jobs(frm);
    int backups = 0;
    frm.jobs().btnBKPClick = [&] { ++backups; }; // stands for the backup cycle
    frm.FormCreate();

    shell.clock.set(QDateTime(QDate(2025, 5, 9), QTime(22, 29, 59)));
    frm.Timer2Timer();
    EXPECT_EQ(backups, 0);
    EXPECT_FALSE(frm.timers().Timer3.isEnabled());

    shell.clock.set(QDateTime(QDate(2025, 5, 9), QTime(22, 30, 0)));
    frm.Timer2Timer();
    EXPECT_EQ(backups, 1);
    EXPECT_TRUE(frm.timers().Timer3.isEnabled());
    EXPECT_TRUE(shell.platform.shutdowns.isEmpty()); // Timer3 shuts down, a minute later
}

TEST(AgentJobs, WatchdogTimerStartsTheMonitor)
{
    Shell shell;
    TfrmSentinora& frm = shell.make();
    const AgentJobs jobs(frm);
    shell.platform.internet = false;
    shell.put(shell.programDirFile(QStringLiteral("Vigilonte.exe")), "monitor");
    frm.TestesDiversosTimer(); // the watchdog starts the monitor from the program folder
    ASSERT_EQ(shell.platform.started.size(), 1);
    EXPECT_EQ(shell.platform.started[0].first(), shell.programDirFile(QStringLiteral("Vigilonte.exe")));
}
