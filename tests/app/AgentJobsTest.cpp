// The jobs behind the controller's handlers, as the program wires them.
#include "app/AgentJobs.h"

#include "ShellFixture.h"
#include "backup/BackupState.h"
#include "helpers/ShopBuilder.h"
#include "helpers/TestServer.h"

#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;

TEST(AgentJobs, ShutdownStartsOnceWhenTheClockPassesTheHourEvenWithThatSecondSkipped)
{
    ScratchDatabase scratch(ScratchDatabase::Schema::Empty);
    const QDate day(2025, 5, 9);
    // One agent on a test shell whose backup job only counts, so that only the scheduling is under
    // test.
    struct Agent
    {
        Shell shell;
        TfrmSentinora* frm = nullptr;
        std::unique_ptr<AgentJobs> jobs;
        int backups = 0;
        int beforeShutdown = 0; // backups that ran as the shutdown's, for the off-site copy's limit

        Agent(const ConnectionSettings& connection, const QDateTime& start)
        {
            shell.put(shell.bkpFile(QStringLiteral("sys.txt")), "localhost\n");
            // The shutdown hour is 22:30:00.
            shell.put(shell.programDirFile(QStringLiteral("desliga.txt")), "22:30:00\n");
            // The clock is set before the form is made, so the start moment is the first time the
            // agent sees.
            shell.clock.set(start);
            frm = &shell.make(nullptr, connection);
            jobs = std::make_unique<AgentJobs>(*frm);
            // stands for the backup cycle
            frm->jobs().bind(JobId::Backup, [this] {
                ++backups;
                beforeShutdown += jobs->backupState().beforeShutdown ? 1 : 0;
            });
            frm->FormCreate();
        }
        void tickAt(const QDateTime& moment)
        {
            // Each tick sets the clock first, then runs Timer2 once.
            shell.clock.set(moment);
            frm->Timer2Timer();
        }
    };

    Agent agent(scratch.settings(), QDateTime(day, QTime(14, 7, 0)));
    // One second before the hour: no backup, no Timer3.
    agent.tickAt(QDateTime(day, QTime(22, 29, 59)));
    EXPECT_EQ(agent.backups, 0);
    EXPECT_FALSE(agent.frm->timers().Timer3.isEnabled());
    agent.tickAt(QDateTime(day, QTime(22, 30, 1))); // no tick saw 22:30:00
    // Label1 shows the tick's clock time.
    EXPECT_EQ(agent.shell.ui().Label1->text(), QStringLiteral("22:30:01"));
    // The tick after the hour found it crossed since 22:29:59, ran the backup as the shutdown's
    // and armed Timer3.
    EXPECT_EQ(agent.backups, 1);
    EXPECT_EQ(agent.beforeShutdown, 1);
    EXPECT_FALSE(agent.jobs->backupState().beforeShutdown); // the periodic backups copy within Limite
    EXPECT_TRUE(agent.frm->timers().Timer3.isEnabled());
    EXPECT_TRUE(agent.shell.platform.shutdowns.isEmpty()); // Timer3 shuts down, a minute later
    // A later tick the same evening does not repeat it.
    agent.tickAt(QDateTime(day, QTime(22, 30, 2)));
    EXPECT_EQ(agent.backups, 1);
    // A machine that stayed on: the next day's hour starts it again.
    agent.tickAt(QDateTime(day.addDays(1), QTime(22, 29, 59)));
    // The next day, the step from 22:29:59 to 22:30:00 runs the second backup.
    agent.tickAt(QDateTime(day.addDays(1), QTime(22, 30, 0)));
    EXPECT_EQ(agent.backups, 2);

    // Started after the hour: nothing until the next day.
    Agent late(scratch.settings(), QDateTime(day, QTime(22, 31, 0)));
    // Ticks one and two seconds past 22:31:00 see no crossing, because the hour had passed before
    // this agent began.
    late.tickAt(QDateTime(day, QTime(22, 31, 1)));
    late.tickAt(QDateTime(day, QTime(22, 31, 2)));
    EXPECT_EQ(late.backups, 0);
    EXPECT_FALSE(late.frm->timers().Timer3.isEnabled());
}

TEST(AgentJobs, WatchdogTimerStartsTheMonitor)
{
    Shell shell;
    TfrmSentinora& frm = shell.make();
    const AgentJobs jobs(frm);
    // No internet, and the monitor's program file is put in the programs folder.
    shell.platform.internet = false;
    shell.put(shell.programsFile(QStringLiteral("Vigilonte.exe")), "monitor");
    frm.TestesDiversosTimer(); // the watchdog starts the monitor from the programs folder
    // Exactly one start was recorded, and its first entry is that file's path.
    ASSERT_EQ(shell.platform.started.size(), 1);
    EXPECT_EQ(shell.platform.started[0].first(), shell.programsFile(QStringLiteral("Vigilonte.exe")));
}

TEST(AgentJobs, PeriodicBackupDumpsShowsThePathAndLogs)
{
    const ShopAccount shop(QStringLiteral("a"));
    const QString shopDb = shop.database();

    Shell shell;
    shell.put(shell.bkpFile(QStringLiteral("sys.txt")), "localhost\n");
    TfrmSentinora& frm = shell.make(nullptr, shop.settings());
    const AgentJobs jobs(frm);
    frm.FormCreate();
    // The backup timer fires at 03:00:00 on 9 May 2025, which appears in both log lines with the
    // day first in the date.
    shell.clock.set(QDateTime(QDate(2025, 5, 9), QTime(3, 0, 0)));
    frm.Timer1Timer();

    const QStringList lines = shell.log.lines();
    EXPECT_TRUE(lines.contains(QStringLiteral("03:00:00 BACKUP"))) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Fazendo Backup do Banco: ") + shopDb.toUpper() +
                               QStringLiteral(" 09/05/2025 03:00:00")))
        << lines.join(u'\n').toStdString();
    // edtCaminho shows the script that was written, which must lie under the root's bkp/bkp folder
    // and exist.
    const QString script = shell.ui().edtCaminho->text();
    EXPECT_TRUE(script.startsWith(shell.root + QStringLiteral("/bkp/bkp/"))) << script.toStdString();
    EXPECT_TRUE(QFileInfo(script).isFile()) << script.toStdString();
    EXPECT_TRUE(shell.reporter.errors.isEmpty()) << shell.reporter.errors.join(u'\n').toStdString();
}

TEST(AgentJobs, StockButtonRunsTheStockRunAndRearmsTheHour)
{
    ScratchDatabase scratch;
    ShopBuilder shop(scratch.admin());
    shop.company(1, QStringLiteral("00.000.000/0000-00")); // a company whose branch stock is skipped
    ShopBuilder::Product p;
    // Product 7 holds 3 in stock; the inventory below counts 12.5 of it.
    p.qtestoque = 3;
    shop.product(7, p);
    // Inventory 1 is dated today at 00:00:01 and has one item.
    shop.insert(QStringLiteral("cadinventario"), {{QStringLiteral("codinvent"), 1},
                                                  {QStringLiteral("dtatualiza"), QDate::currentDate()},
                                                  {QStringLiteral("HrAtualiza"), QTime(0, 0, 1)}});
    shop.insert(
        QStringLiteral("itensinventario"),
        {{QStringLiteral("codinvent"), 1}, {QStringLiteral("codprod"), 7}, {QStringLiteral("qt"), 12.5}});

    Shell shell;
    TfrmSentinora& frm = shell.make(nullptr, scratch.settings());
    const AgentJobs jobs(frm);
    // A short interval before the click, so that the run can be seen to set it back to one hour
    // and leave the timer on.
    frm.timers().tmEstoque.setInterval(5000);
    shell.ui().btnEstoque->click();

    // The stock takes the inventory's count, 12.5 in place of 3.
    EXPECT_EQ(shop.scalar(QStringLiteral("select qtestoque from cadprod where codprod=7")).toDouble(), 12.5);
    const QStringList lines = shell.log.lines();
    // The product stock and the quota ran to their end lines.
    EXPECT_EQ(lines.filter(QStringLiteral("ESTOQUE CONFERIDO ")).size(), 2)
        << lines.join(u'\n').toStdString();
    // Exactly one of the two end lines begins with "ESTOQUE CONFERIDO 2 ".
    EXPECT_EQ(lines.filter(QStringLiteral("ESTOQUE CONFERIDO 2 ")).size(), 1);
    EXPECT_TRUE(lines.filter(QStringLiteral("FILIAIS")).isEmpty()); // the listed company skips it
    EXPECT_EQ(frm.timers().tmEstoque.interval(), 3600000u);
    EXPECT_TRUE(frm.timers().tmEstoque.isEnabled());
    EXPECT_TRUE(shell.reporter.errors.isEmpty()) << shell.reporter.errors.join(u'\n').toStdString();
}
