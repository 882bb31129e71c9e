/*
 * Drives the main form's timers through the Shell fixture and its settable clock, which reads
 * 14:07:00 after create. Real jobs are replaced by lambdas bound with jobs().bind, so the tests
 * see only run counts, order and timer state. They check each timer's interval and enabled flag,
 * which job each timeout starts, how the scheduler turns timers off and re-arms them around a run,
 * and which ticks may run nested while a job yields. Ticks come either from calling a slot, from
 * emitting timeout directly, or from real event processing while a job calls yield.breathe().
 */
#include "ShellFixture.h"
#include "app/ClockTexts.h"
#include "app/RunningJobs.h"
#include "verify/VerifyLauncher.h"
#include "config/IniFile.h"
#include "core/Errors.h"
#include "helpers/TestFiles.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;

namespace {

} // namespace

// Intervals are in milliseconds: 10800000 is three hours, 3600000 one hour, 600000 ten minutes,
// 28800000 eight hours and 1800000 half an hour; only Timer3 starts off. make() skips the start-up
// load, which is why Timer1 still holds its three hours here.
TEST(Timers, TheFormsTimetable)
{
    Shell shell;
    TfrmSentinora& form = shell.make();
    ShellTimers& t = form.timers();
    const struct
    {
        const char* name;
        const WindowTimer& timer;
        quint32 interval;
        bool enabled;
    } table[] = {
        {"Timer1", t.Timer1, 10800000, true},   {"Timer2", t.Timer2, 1000, true},
        {"Timer3", t.Timer3, 60000, false},     {"tmEstoque", t.tmEstoque, 3600000, true},
        {"tmEmail", t.tmEmail, 600000, true},   {"Timer8", t.Timer8, 28800000, true},
        {"tmFiliais", t.tmFiliais, 1000, true}, {"TestesDiversos", t.TestesDiversos, 1800000, true},
    };
    for (const auto& row : table) {
        EXPECT_EQ(row.timer.interval(), row.interval) << row.name;
        EXPECT_EQ(row.timer.isEnabled(), row.enabled) << row.name;
    }
    // The start-up load re-arms Timer1 with the hours of seBKP.
    form.FormCreate();
    EXPECT_EQ(t.Timer1.interval(), 6u * 3600000u);
    EXPECT_TRUE(t.Timer1.isEnabled());
}

TEST(Timers, SpinEditsStoreBothNumbersAndRearmTimer1ButLoadingDoesNot)
{
    Shell shell;
    // Each number lives in its own section with one key; 3 hours gives Label15 3 × 3600000 =
    // 10800000.
    const QByteArray stored = "[QtdeHorasBKP]\nHorasBKP=3\n\n[QtdeDiasBKP]\nDiasBKP=10\n";
    Shell::put(shell.settingsFile(), stored);
    TfrmSentinora& form = shell.create();
    EXPECT_EQ(shell.ui().seBKP->value(), 3);
    EXPECT_EQ(shell.ui().spDias->value(), 10);
    EXPECT_EQ(shell.ui().Label15->text(), QStringLiteral("10800000"));
    // Comparing raw bytes proves that filling the spin edits at load wrote nothing back, not even
    // a reformatted copy.
    EXPECT_EQ(readFile(shell.settingsFile()), stored); // showing loaded values is not a change

    // A change to seBKP re-arms Timer1 at once: 2 × 3600000 = 7200000, and Label15 follows.
    shell.ui().seBKP->setValue(2);
    EXPECT_EQ(form.timers().Timer1.interval(), 2u * 3600000u);
    EXPECT_EQ(shell.ui().Label15->text(), QStringLiteral("7200000"));
    // A change to spDias also writes both keys, but Timer1 keeps the interval it got from seBKP.
    shell.ui().spDias->setValue(30);
    IniFile ini(shell.settingsFile());
    ini.load();
    EXPECT_EQ(ini.value(QStringLiteral("QtdeHorasBKP"), QStringLiteral("HorasBKP")), QStringLiteral("2"));
    EXPECT_EQ(ini.value(QStringLiteral("QtdeDiasBKP"), QStringLiteral("DiasBKP")), QStringLiteral("30"));
    EXPECT_EQ(form.timers().Timer1.interval(), 2u * 3600000u);
    EXPECT_TRUE(shell.reporter.errors.isEmpty());
}

// elapsedText keeps the elapsed time modulo one day, cut down to whole seconds.
TEST(Timers, ElapsedTextDropsWholeDays)
{
    const QDateTime start(QDate(2025, 5, 9), QTime(14, 7, 0));
    const struct
    {
        QDateTime start;
        QDateTime now;
        const char16_t* text;
    } cases[] = {
        {start, start, u"00:00:00"},
        {start, start.addSecs(2), u"00:00:02"},
        {start, start.addMSecs(2999), u"00:00:02"},
        {start, start.addSecs(86399), u"23:59:59"},
        {start, start.addDays(1), u"00:00:00"},
        {start, start.addDays(3).addSecs(5 * 3600 + 6 * 60 + 7), u"05:06:07"},
        {start, start.addSecs(-6 * 3600), u"06:00:00"}, // clock set back
        {QDateTime(), start, u"14:07:00"},              // no start: the time of day
    };
    // 2999 ms shows 00:00:02 because milliseconds are dropped; three days plus 5:06:07 shows
    // 05:06:07; a clock set back six hours shows the distance, 06:00:00, not 18:00:00; a null
    // start falls back to now's time of day.
    for (const auto& c : cases)
        EXPECT_EQ(elapsedText(c.start, c.now), QString::fromUtf16(c.text)) << c.now.toString().toStdString();
}

TEST(Timers, Timer2ShowsTheClockAndHidesTheWindowTwoSecondsAfterStartAndEachDayAfter)
{
    Shell shell;
    TfrmSentinora& form = shell.create();
    MainWindow& window = form.window();
    window.show();
    const QDateTime start = form.HoraInicio();
    // tickAt moves the fixture clock to start plus the given seconds and calls Timer2's slot
    // directly, so no real time passes.
    auto tickAt = [&](qint64 secondsSinceStart) {
        shell.clock.set(start.addSecs(secondsSinceStart));
        form.Timer2Timer();
    };

    tickAt(1);
    EXPECT_EQ(shell.ui().Label1->text(), QStringLiteral("14:07:01"));
    EXPECT_EQ(shell.ui().Label6->text(), QStringLiteral("00:00:01"));
    EXPECT_TRUE(window.isVisible());
    // Two seconds after start the window hides to the tray, left in the minimised state.
    tickAt(2);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.isMinimized());
    EXPECT_TRUE(form.TrayIcon1().isVisible());

    // Shown by the operator after ten hours, it stays until a day and two seconds.
    tickAt(10 * 3600);
    // After the operator restores it, the window stays shown until the elapsed text wraps past a
    // day and reaches its two-second mark again.
    form.Restaurar1Click();
    tickAt(10 * 3600 + 1);
    EXPECT_EQ(shell.ui().Label6->text(), QStringLiteral("10:00:01"));
    tickAt(86400 + 1);
    EXPECT_EQ(shell.ui().Label6->text(), QStringLiteral("00:00:01"));
    EXPECT_TRUE(window.isVisible());
    // The tick at exactly a day and two seconds never came, yet the window hides: the check holds
    // at or after the mark, not only on it.
    tickAt(86400 + 3); // the tick of a day and two seconds came late
    EXPECT_FALSE(window.isVisible());
    tickAt(86400 + 3600);
    EXPECT_EQ(shell.ui().Label6->text(), QStringLiteral("01:00:00"));
    // Label1 is the time of day: 14:07:00 plus 86400 + 3600 seconds reads 15:07:00, while Label6
    // has dropped the whole day.
    EXPECT_EQ(shell.ui().Label1->text(), QStringLiteral("15:07:00"));
}

// The branch job runs only while the clock reads 06:00:xx, so 06:01:00 and 00:06:00 do not run it.
// tmFiliais is off during a run and on again afterwards, whether or not the job ran.
TEST(Timers, BranchStockRunsOnlyWhileTheClockReadsSixOClock)
{
    const struct
    {
        QTime time;
        bool runs;
    } cases[] = {
        {QTime(5, 59, 59), false}, {QTime(6, 0, 0), true},   {QTime(6, 0, 59), true},
        {QTime(6, 1, 0), false},   {QTime(18, 0, 0), false}, {QTime(0, 6, 0), false},
    };
    for (const auto& c : cases) {
        Shell shell;
        TfrmSentinora& form = shell.create();
        shell.clock.set(QDateTime(QDate(2025, 5, 10), c.time));
        int runs = 0;
        bool enabledDuringRun = true;
        form.jobs().bind(JobId::Filiais, [&] {
            ++runs;
            enabledDuringRun = form.timers().tmFiliais.isEnabled();
        });
        form.tmFiliaisTimer();
        EXPECT_EQ(runs, c.runs ? 1 : 0) << c.time.toString().toStdString();
        if (c.runs) {
            EXPECT_FALSE(enabledDuringRun) << c.time.toString().toStdString();
        }
        EXPECT_TRUE(form.timers().tmFiliais.isEnabled());
    }
}

TEST(Timers, BranchStockErrorsAreIgnoredAndTheTimerGoesOn)
{
    Shell shell;
    TfrmSentinora& form = shell.create();
    shell.clock.set(QDateTime(QDate(2025, 5, 10), QTime(6, 0, 30)));
    // Emitting timeout goes through the real connection, so this covers the handler's catch: the
    // DbError with code 2013 reaches no reporter and tmFiliais is enabled again.
    form.jobs().bind(JobId::Filiais, [] { throw DbError(QStringLiteral("Lost connection"), 2013); });
    emit form.timers().tmFiliais.timeout();
    EXPECT_TRUE(shell.reporter.errors.isEmpty());
    EXPECT_TRUE(form.timers().tmFiliais.isEnabled());
}

TEST(Timers, EachTimerStartsItsJob)
{
    Shell shell;
    TfrmSentinora& form = shell.create();
    // At 06:00:00 the tmFiliais row passes its six o'clock gate.
    shell.clock.set(QDateTime(QDate(2025, 5, 10), QTime(6, 0, 0)));
    QStringList started;
    JobTable& jobs = form.jobs();
    const auto record = [&started](const char* name) {
        return [&started, name] { started.append(QString::fromLatin1(name)); };
    };
    jobs.bind(JobId::Backup, record("btnBKPClick"));
    jobs.bind(JobId::CorrigeCampos, record("CorrigeCampos"));
    jobs.bind(JobId::Estoque, record("btnEstoqueClick"));
    jobs.bind(JobId::Email, record("EnviaEmail"));
    jobs.bind(JobId::Suporte, record("BaixarArquivosImportantes"));
    jobs.bind(JobId::Vigia, record("TestesDiversosTimer"));
    jobs.bind(JobId::Filiais, record("RecalcularEstoqueFilial"));
    jobs.bind(JobId::Desligar, record("Timer3Timer"));
    // Timer2's timeout goes to the scheduler's shutdown check rather than to a bound job, so a
    // recorder takes its place.
    form.scheduler().setShutdownCheck(
        [&started](const ClockTick&) { started.append(QStringLiteral("shutdownCheck")); }, {});

    ShellTimers& t = form.timers();
    const struct
    {
        WindowTimer& timer;
        QStringList jobs;
    } table[] = {
        {t.Timer1, {QStringLiteral("btnBKPClick"), QStringLiteral("CorrigeCampos")}},
        {t.Timer2, {QStringLiteral("shutdownCheck")}},
        {t.Timer3, {QStringLiteral("Timer3Timer")}},
        {t.tmEstoque, {QStringLiteral("btnEstoqueClick")}},
        {t.tmEmail, {QStringLiteral("EnviaEmail")}},
        {t.Timer8, {QStringLiteral("BaixarArquivosImportantes")}},
        {t.tmFiliais, {QStringLiteral("RecalcularEstoqueFilial")}},
        {t.TestesDiversos, {QStringLiteral("TestesDiversosTimer")}},
    };
    for (const auto& row : table) {
        started.clear();
        emit row.timer.timeout();
        EXPECT_EQ(started, row.jobs);
    }
    // Timer1 writes the clock's time and "BACKUP" to the log, which is why the clock was set to
    // 06:00:00 above.
    EXPECT_EQ(shell.log.lines().last(), QStringLiteral("06:00:00 BACKUP"));
}

// The hourly stock run and the mail pass take no timer: the scheduler turns
// theirs off while they run and back on when they end, however they end; a
// stock run under way is not started again by its timer.
TEST(Timers, TheStockRunAndTheMailPassHaveTheirTimersRearmedHoweverTheyEnd)
{
    Shell shell;
    TfrmSentinora& form = shell.create();
    ShellTimers& t = form.timers();
    // Setting 5000 first makes the 3600000 expected later a proof that the scheduler restarts the
    // timer with a full hour.
    t.tmEstoque.setInterval(5000);
    int stockRuns = 0;
    bool stockTimerOn = true, mailTimerOn = true;
    form.jobs().bind(JobId::Estoque, [&] {
        ++stockRuns;
        stockTimerOn = t.tmEstoque.isEnabled();
        // This timeout arrives while the run is under way and the timer is off, and stockRuns must
        // stay at 1.
        emit t.tmEstoque.timeout(); // nested: the run is under way
        throw Error(QStringLiteral("Falha no estoque"));
    });
    form.jobs().bind(JobId::Email, [&] {
        mailTimerOn = t.tmEmail.isEnabled();
        throw Error(QStringLiteral("Falha no envio"));
    });
    RunningJobs running;
    form.scheduler().attach(&running, nullptr);
    // RunningJobs is attached to the scheduler and tracks the job table, so runs pass through the
    // path that records running jobs, with no launcher.
    running.track(form.jobs());

    emit t.tmEstoque.timeout();
    EXPECT_EQ(stockRuns, 1);
    EXPECT_FALSE(stockTimerOn);
    EXPECT_TRUE(t.tmEstoque.isEnabled());
    EXPECT_EQ(t.tmEstoque.interval(), 3600000u); // a fresh full hour
    emit t.tmEmail.timeout();
    EXPECT_FALSE(mailTimerOn);
    EXPECT_TRUE(t.tmEmail.isEnabled());
    // Both failures reach the reporter, in the order the timers fired, and neither stops its timer
    // from being re-armed.
    EXPECT_EQ(shell.reporter.errors,
              (QStringList{QStringLiteral("Falha no estoque"), QStringLiteral("Falha no envio")}));
}

// The start-up lines and Timer1 agree: the backup is due by itself wherever
// the main connection's server is this machine, however it is written.
TEST(Timers, TheBackupIsDueByItselfWhereverTheServerIsThisMachine)
{
    const struct
    {
        const char* server;
        bool due;
    } cases[] = {
        {"localhost", true}, {"127.0.0.1", true}, {"::1", true}, {"", true}, {"192.168.0.10", false}};
    for (const auto& c : cases) {
        Shell shell;
        ConnectionSettings connection;
        connection.server = QString::fromLatin1(c.server);
        TfrmSentinora& form = shell.make(nullptr, connection);
        form.jobs().bind(JobId::Backup, [] {});
        const QDateTime now(QDate(2025, 5, 10), QTime(8, 0));
        // nextDue lists the backup entry even when it is not due; when due, its time is now plus
        // Timer1's interval.
        const QList<DueJob> due = form.scheduler().nextDue(now);
        const auto backup =
            std::find_if(due.begin(), due.end(), [](const DueJob& j) { return j.name == u"backup"; });
        ASSERT_NE(backup, due.end()) << c.server;
        EXPECT_EQ(backup->due.isValid(), c.due) << c.server;
        if (c.due) {
            EXPECT_EQ(backup->due, now.addMSecs(form.timers().Timer1.interval())) << c.server;
        }
    }
}

// Away from the server, Timer1 does nothing, not even the "BACKUP" line: the log holds only its
// first line.
TEST(Timers, PeriodicBackupActsOnlyOnTheServerAndStopsAtAnError)
{
    {
        Shell shell;
        ConnectionSettings elsewhere;
        elsewhere.server = QStringLiteral("192.168.0.10");
        TfrmSentinora& form = shell.make(nullptr, elsewhere);
        int runs = 0;
        form.jobs().bind(JobId::Backup, [&] { ++runs; });
        emit form.timers().Timer1.timeout();
        EXPECT_EQ(runs, 0);
        EXPECT_EQ(shell.log.lines(), QStringList{ActivityLog::firstLine()});
    }
    Shell shell;
    TfrmSentinora& form = shell.create();
    bool repaired = false;
    // The backup throws, so CorrigeCampos, which follows it on Timer1, never runs; the error is
    // reported once and Timer1 stays enabled.
    form.jobs().bind(JobId::Backup, [] { throw Error(QStringLiteral("Falha no backup")); });
    form.jobs().bind(JobId::CorrigeCampos, [&] { repaired = true; });
    emit form.timers().Timer1.timeout();
    EXPECT_FALSE(repaired);
    EXPECT_EQ(shell.reporter.errors, QStringList{QStringLiteral("Falha no backup")});
    EXPECT_EQ(shell.log.lines().last(), QStringLiteral("14:07:00 BACKUP"));
    EXPECT_TRUE(form.timers().Timer1.isEnabled()); // fires again at its next period
}

TEST(Timers, DueTimersRunNestedWhileAJobLetsTheWindowBreathe)
{
    Shell shell;
    TfrmSentinora& form = shell.create();
    int clockTicksDuringRun = 0;
    bool inRun = false;
    // The shutdown check stands in for Timer2's handler and counts only the ticks that land while
    // the stock job runs.
    form.scheduler().setShutdownCheck([&](const ClockTick&) { clockTicksDuringRun += inRun ? 1 : 0; }, {});
    form.jobs().bind(JobId::Estoque, [&] {
        inRun = true;
        QElapsedTimer t;
        t.start();
        // At 1000 ms, Timer2 must fire at least once in the 1500 ms that breathe() lets events
        // through.
        while (t.elapsed() < 1500) { // a long job, yielding as the stock jobs do
            form.context().yield.breathe();
            QThread::msleep(5);
        }
        inRun = false;
    });
    // The run is started by the button, so the nested ticks arrive inside a button handler.
    shell.ui().btnEstoque->click();
    EXPECT_GE(clockTicksDuringRun, 1);
}

TEST(Timers, TheClockTicksOnNestedWhileTheShutdownBackupYieldsOtherTimersDoNot)
{
    Shell shell;
    TfrmSentinora& form = shell.create();
    int checks = 0, nestedChecks = 0, backups = 0, nestedBackups = 0;
    bool inCheck = false, inBackup = false;
    const auto yieldFor = [&](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            form.context().yield.breathe();
            QThread::msleep(5);
        }
    };
    form.scheduler().setShutdownCheck(
        [&](const ClockTick&) {
            ++checks;
            nestedChecks += inCheck ? 1 : 0;
            // Only the first check yields; later ones return at once, so they can run nested
            // inside the first.
            if (checks > 1)
                return;
            inCheck = true; // the first one stands for the backup at the shutdown hour
            yieldFor(2500);
            inCheck = false;
        },
        {});
    form.jobs().bind(JobId::Backup, [&] {
        ++backups;
        nestedBackups += inBackup ? 1 : 0;
        inBackup = true;
        yieldFor(400);
        inBackup = false;
    });
    // At 100 ms, Timer1 comes due many times inside each 400 ms backup; nestedBackups staying at 0
    // shows that a yielding backup is never entered again.
    form.timers().Timer1.setInterval(100);
    yieldFor(3500);
    EXPECT_GE(nestedChecks, 1);
    EXPECT_GE(backups, 2);
    EXPECT_EQ(nestedBackups, 0);
}
