/*
 * Tests the daily scheduled shutdown against a live database server: `check` compares a clock tick
 * with the shutdown hour and, when it acts, runs the backup hook, flushes and enables Timer3.
 * `shutDown`, Timer3's firing, walks every database with a flush, waits for running jobs and for
 * any DUMP window, then asks the platform to power off and retries a refusal. Each `Fixture` owns
 * two uniquely named databases, an account limited to them, and hooks that record backups, waits
 * and the running jobs. `shutDown` only proceeds after `check` has enabled Timer3.
 */
#include "shutdown/ScheduledShutdown.h"

#include "core/Errors.h"
#include "core/WindowTimer.h"
#include "db/DatabaseWalk.h"
#include "helpers/Fakes.h"
#include "helpers/PrivateServer.h"
#include "helpers/TestServer.h"
#include "system/LinuxPlatform.h"

#include <QFile>
#include <QUuid>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;

namespace {

// The fixed day that the expected log lines render as 09/05/2025.
const QDate day(2025, 5, 9);

QDateTime at(QDate d, int h, int m, int s)
{
    return QDateTime(d, QTime(h, m, s));
}

ClockTick tick(const QDateTime& previous, const QDateTime& now)
{
    return {previous, now};
}

// The moment of the shutdown hour, 22:30:00, and a clock that ran up to it.
const QString hour = QStringLiteral("22:30:00");
// The previous tick is one second before the hour and the new one lands on it, which is the plain
// case that acts.
const ClockTick atTheHour = tick(at(day, 22, 29, 59), at(day, 22, 30, 0));

// Two databases and an account that sees only them, allowed to flush.
struct Fixture
{
    // A random 8-character prefix keeps these databases apart from other runs sharing the server;
    // the account's grant pattern matches only names with this prefix.
    QString prefix = QStringLiteral("s") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QStringList names{prefix + QStringLiteral("_a"), prefix + QStringLiteral("_b")};
    // In a MySQL grant pattern `\_` is a literal underscore and `%` any suffix, so the account
    // sees prefix_a and prefix_b only.
    TestUser user{QStringLiteral("senha"), prefix + QStringLiteral("\\_%")};
    Connection root{serverSettings()};
    std::unique_ptr<Connection> main;
    std::unique_ptr<TestServices> services;
    std::unique_ptr<DatabaseList> list;
    // Timer3 with a 60000 ms interval; the tests expect it disabled until `check` acts.
    WindowTimer timer3{60000, false};
    int backups = 0;
    QList<int> waits;
    QStringList running; // the jobs under way
    std::unique_ptr<ScheduledShutdown> shutdown;

    explicit Fixture(const QString& server = QStringLiteral("localhost"))
    {
        for (const QString& n : names)
            root.execute({QStringLiteral("CREATE DATABASE ") + n});
        // MySQL requires RELOAD for FLUSH TABLES, which the shutdown runs as this account.
        root.execute({QStringLiteral("GRANT RELOAD ON *.* TO '%1'@'localhost'").arg(user.name())});
        // The connection's default database is names[1]; the Timer3 test later checks that the
        // walk leaves it there.
        ConnectionSettings settings = user.settings(QStringLiteral("senha"), names[1]);
        settings.server = server;
        main = std::make_unique<Connection>(settings);
        services = std::make_unique<TestServices>(*main);
        list = std::make_unique<DatabaseList>(*main);
        // The timer is passed by reference, so the test can see when `check` and `shutDown` enable
        // or disable it.
        shutdown = std::make_unique<ScheduledShutdown>(services->context, *list, timer3, hooks());
    }
    ~Fixture()
    {
        for (const QString& n : names)
            root.execute({QStringLiteral("DROP DATABASE IF EXISTS ") + n});
    }
    ShutdownHooks hooks()
    {
        // The hooks are, in order: the backup click, the wait in milliseconds, and the list of
        // jobs under way. The last one reads `running` at each call, so later changes to the field
        // are seen.
        return {[this] { ++backups; }, [this](int ms) { waits << ms; }, [this] { return running; }};
    }
    qlonglong flushes()
    {
        // Reads the second column of the first row of the server-wide flush counter.
        return root.query({QStringLiteral("SHOW GLOBAL STATUS LIKE 'Com_flush'")}).value(0, 1).toLongLong();
    }
    // Drops the log's first line so that expectations start at what the shutdown wrote.
    QStringList log() const { return services->log.lines().mid(1); }
};

} // namespace

TEST(ScheduledShutdown, CheckActsWhenTheClockRanUpToTheHourOnTheServerOncePerDay)
{
    // %1 and %2 are the previous and new tick, formatted as dd/MM/yyyy HH:mm:ss.
    const QString jumped = QStringLiteral("horário de desligamento saltado pelo relógio: de %1 para %2; "
                                          "desligamento não executado");
    const struct
    {
        const char* what;
        QString server;
        QString edtHora;
        ClockTick tick;
        bool acts;
        QString line; // the one log line, when there is one
    } cases[] = {
        {"the second itself", QStringLiteral("localhost"), hour, atTheHour, true, {}},
        {"after the second",
         QStringLiteral("localhost"),
         hour,
         tick(at(day, 22, 30, 0), at(day, 22, 30, 1)),
         false,
         {}},
        {"a late tick",
         QStringLiteral("localhost"),
         hour,
         tick(at(day, 22, 29, 58), at(day, 22, 30, 3)),
         true,
         {}},
        {"a tick 4 minutes late",
         QStringLiteral("localhost"),
         hour,
         tick(at(day, 22, 26, 0), at(day, 22, 30, 1)),
         true,
         {}},
        {"a busy or paused process",
         QStringLiteral("localhost"),
         hour,
         tick(at(day, 22, 29, 59), at(day, 23, 45, 0)),
         true,
         {}},
        {"5 minutes before",
         QStringLiteral("localhost"),
         hour,
         tick(at(day, 22, 25, 0), at(day, 22, 30, 0)),
         true,
         {}},
        {"5 minutes and 1 second before", QStringLiteral("localhost"), hour,
         tick(at(day, 22, 24, 59), at(day, 22, 30, 0)), false,
         jumped.arg(QStringLiteral("09/05/2025 22:24:59"), QStringLiteral("09/05/2025 22:30:00"))},
        {"10 hours in one tick", QStringLiteral("localhost"), hour,
         tick(at(day, 13, 0, 0), at(day, 23, 0, 0)), false,
         jumped.arg(QStringLiteral("09/05/2025 13:00:00"), QStringLiteral("09/05/2025 23:00:00"))},
        {"a clock set at boot", QStringLiteral("localhost"), hour,
         tick(at(QDate(2000, 1, 1), 0, 0, 5), at(day, 10, 0, 0)), false,
         jumped.arg(QStringLiteral("01/01/2000 00:00:05"), QStringLiteral("09/05/2025 10:00:00"))},
        {"across midnight",
         QStringLiteral("localhost"),
         QStringLiteral("00:00:00"),
         tick(at(day, 23, 59, 59), at(day.addDays(1), 0, 0, 1)),
         true,
         {}},
        {"empty mask", QStringLiteral("localhost"), QStringLiteral("  :  :  "), atTheHour, false, {}},
        {"no hour",
         QStringLiteral("localhost"),
         QString(),
         tick(at(day, 0, 0, 0), at(day, 23, 59, 59)),
         false,
         {}},
        {"no previous tick",
         QStringLiteral("localhost"),
         hour,
         tick(QDateTime(), at(day, 22, 30, 0)),
         false,
         {}},
        {"another server", QStringLiteral("192.0.2.7"), hour, atTheHour, false, {}},
    };
    // Each case gets a fresh fixture, so one case's action cannot block the next case for the day.
    for (const auto& c : cases) {
        Fixture f(c.server);
        const qlonglong before = f.flushes();
        f.shutdown->check(c.edtHora, c.tick);
        EXPECT_EQ(f.backups, c.acts ? 1 : 0) << c.what;
        // Timer3 is armed exactly when the case acts.
        EXPECT_EQ(f.timer3.isEnabled(), c.acts) << c.what;
        // The server-wide counter also counts other tests' flushes: it can
        // show that a flush happened, not that none did.
        if (c.acts) {
            EXPECT_GT(f.flushes(), before) << c.what;
        }
        EXPECT_EQ(f.log(), c.line.isEmpty() ? QStringList() : QStringList{c.line}) << c.what;
        // `check` never powers off itself; only Timer3's firing does.
        EXPECT_TRUE(f.services->platform.shutdowns.isEmpty()); // only Timer3 shuts down
    }

    // A jumped clock skips that day only: the next day's hour acts.
    Fixture f;
    // This tick jumps over the hour, so nothing runs that day.
    f.shutdown->check(hour, tick(at(day, 13, 0, 0), at(day, 23, 0, 0)));
    // The next day's crossing acts, which gives one backup in total.
    f.shutdown->check(hour, tick(at(day.addDays(1), 22, 29, 59), at(day.addDays(1), 22, 30, 0)));
    EXPECT_EQ(f.backups, 1);
    // A clock set back over the hour does not start a second shutdown that day.
    f.shutdown->check(hour, tick(at(day.addDays(1), 22, 28, 0), at(day.addDays(1), 22, 30, 5)));
    // A backward-set clock that crosses the hour again on that day must not run a second backup.
    EXPECT_EQ(f.backups, 1);
}

TEST(ScheduledShutdown, AFailedBackupStillFlushesAndArmsTimer3)
{
    Fixture f;
    ShutdownHooks hooks = f.hooks();
    // A backup hook that throws, to show that the rest of the sequence still runs.
    hooks.clickBtnBKP = [] { throw Error(QStringLiteral("falha no backup")); };
    ScheduledShutdown failing(f.services->context, *f.list, f.timer3, hooks);
    const qlonglong before = f.flushes();
    // The failure is logged and reported with "o desligamento segue", and the flush and Timer3
    // still follow.
    failing.check(hour, atTheHour);
    EXPECT_TRUE(f.timer3.isEnabled());
    EXPECT_GT(f.flushes(), before);
    const QString line =
        QStringLiteral("Backup do desligamento falhou: falha no backup; o desligamento segue");
    EXPECT_EQ(f.log(), QStringList{line});
    EXPECT_EQ(f.services->reporter.failures, QStringList{line});
}

TEST(ScheduledShutdown, Timer3FlushesEveryDatabaseThenShutsDownOnceUnlessADumpWindowExists)
{
    Fixture f;
    f.shutdown->check(hour, atTheHour);
    ASSERT_TRUE(f.timer3.isEnabled());
    // While a window titled DUMP exists, the power-off waits.
    f.services->platform.windowTitles = {QStringLiteral("DUMP")};
    f.shutdown->shutDown();
    // One walk visits information_schema first and then each test database, with a flush after
    // every one.
    const QStringList once{QStringLiteral("information_schema"),
                           QStringLiteral("flush tables"),
                           f.names[0],
                           QStringLiteral("flush tables"),
                           f.names[1],
                           QStringLiteral("flush tables")};
    // The walk and flush run even though the power-off is deferred.
    EXPECT_EQ(f.log(), once);
    EXPECT_TRUE(f.shutdown->JanelaDump());
    EXPECT_TRUE(f.services->platform.shutdowns.isEmpty());
    EXPECT_TRUE(f.waits.isEmpty());
    EXPECT_TRUE(f.timer3.isEnabled()); // the next minute tries again

    f.services->platform.windowTitles.clear(); // the dump ended: the next firing shuts down
    f.shutdown->shutDown();
    // The second firing walks again before it logs the accepted shutdown.
    EXPECT_EQ(f.log(), once + once + QStringList{QStringLiteral("Desligar: aceito")});
    EXPECT_FALSE(f.shutdown->JanelaDump());
    // A single 6000 ms wait comes before the platform request.
    EXPECT_EQ(f.waits, QList<int>{6000});
    // The test platform records one request, with the argument 5.
    EXPECT_EQ(f.services->platform.shutdowns, QList<int>{5});
    EXPECT_FALSE(f.timer3.isEnabled()); // the day's sequence is over
    EXPECT_EQ(f.main->database(), f.names[1]);
    EXPECT_TRUE(f.services->reporter.failures.isEmpty());
}

// A refused request is made again at the next two firings of Timer3, then
// not again that day.
TEST(ScheduledShutdown, ARefusedShutdownIsTriedTwiceMoreThenNotAgainThatDay)
{
    Fixture f;
    // Every shutdown request is refused until this flag is set back.
    f.services->platform.shutdownAccepted = false;
    f.shutdown->check(hour, atTheHour);
    const QStringList expected{
        QStringLiteral("Desligar falhou: recusado; nova tentativa em 1 minuto (1 de 3)"),
        QStringLiteral("Desligar falhou: recusado; nova tentativa em 1 minuto (2 de 3)"),
        QStringLiteral("Desligar falhou: recusado; nova tentativa no próximo horário de desligamento"),
    };
    // Each refused firing throws with the attempt count; after the third, Timer3 is disabled.
    for (qsizetype i = 0; i < expected.size(); ++i) {
        ASSERT_TRUE(f.timer3.isEnabled()) << i;
        try {
            f.shutdown->shutDown();
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), expected[i]);
        }
    }
    // Three firings, three platform requests.
    EXPECT_EQ(f.services->platform.shutdowns, (QList<int>{5, 5, 5}));
    EXPECT_FALSE(f.timer3.isEnabled());
    // The clock goes on ticking that evening: nothing starts again.
    f.shutdown->check(hour, tick(at(day, 22, 30, 0), at(day, 22, 30, 1)));
    // A backward-set clock that crosses the hour again does not re-arm the day's sequence.
    f.shutdown->check(hour, tick(at(day, 22, 29, 0), at(day, 22, 30, 30))); // set back
    EXPECT_FALSE(f.timer3.isEnabled());
    EXPECT_EQ(f.backups, 1);

    // A second refusal, then the machine accepts: it goes down.
    Fixture g;
    g.services->platform.shutdownAccepted = false;
    g.shutdown->check(hour, atTheHour);
    // One refusal leaves Timer3 armed for the next firing.
    EXPECT_THROW(g.shutdown->shutDown(), Error);
    g.services->platform.shutdownAccepted = true;
    g.shutdown->shutDown();
    // The accepted second request ends the sequence, so the count is two and not three.
    EXPECT_EQ(g.services->platform.shutdowns, (QList<int>{5, 5}));
    EXPECT_FALSE(g.timer3.isEnabled());
}

TEST(ScheduledShutdown, Timer3WaitsForTheJobsUnderWayAtMostTenMinutes)
{
    // The same ten-minute wait runs twice: once when the jobs end in time and once when they never
    // do.
    for (const bool jobEnds : {true, false}) {
        Fixture f;
        f.shutdown->check(hour, atTheHour);
        // The first firing is at 22:31, so after ten 60-second steps the clock reads 22:41, ten
        // minutes later.
        f.services->clock.set(at(day, 22, 31, 0));
        f.running = {QStringLiteral("estoque"), QStringLiteral("backup")};
        const QString waiting = QStringLiteral("Desligamento aguardando o fim de: estoque, backup");
        for (int minute = 0; minute < 10; ++minute) {
            f.shutdown->shutDown();
            f.services->clock.advanceSeconds(60);
        }
        // Ten firings, nothing flushed or shut down, the wait logged once.
        EXPECT_EQ(f.log(), QStringList{waiting});
        EXPECT_TRUE(f.services->platform.shutdowns.isEmpty());
        EXPECT_TRUE(f.timer3.isEnabled());

        if (jobEnds)
            f.running.clear();
        // The eleventh firing goes ahead whether or not jobs remain.
        f.shutdown->shutDown(); // ten minutes after the first firing
        EXPECT_EQ(f.services->platform.shutdowns, QList<int>{5}) << jobEnds;
        EXPECT_FALSE(f.timer3.isEnabled());
        const QStringList log = f.log();
        ASSERT_GE(log.size(), 2);
        // log[1] follows the wait line: the start of the walk if the jobs ended, otherwise the
        // give-up message.
        if (jobEnds)
            EXPECT_EQ(log[1], QStringLiteral("information_schema"));
        else
            EXPECT_EQ(log[1],
                      QStringLiteral("Desligamento sem esperar mais: ainda em andamento após 10 minutos: "
                                     "estoque, backup"));
    }
}

TEST(ScheduledShutdown, Timer3DoesNothingOffTheServer)
{
    // The connection names a host other than localhost, so even an armed Timer3 does nothing.
    Fixture f(QStringLiteral("192.0.2.7"));
    f.timer3.setEnabled(true);
    f.shutdown->shutDown();
    EXPECT_TRUE(f.log().isEmpty());
    EXPECT_TRUE(f.services->platform.shutdowns.isEmpty());
}

// The flush serves the power-off: a database server that cannot be reached
// is named once in the log and the shutdown command runs anyway, once.
TEST(ScheduledShutdown, AServerThatCannotBeReachedIsLoggedAndTheMachineStillGoesDown)
{
    QTemporaryDir dir;
    const QString calls = dir.filePath(QStringLiteral("chamadas"));
    const QString script = dir.filePath(QStringLiteral("desligar"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The script appends one line to `chamadas` beside itself, so each power-off call can be
        // counted.
        file.write("#!/bin/sh\necho desligou >> \"$(dirname \"$0\")/chamadas\"\n");
    }
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The real Linux platform runs this script as its shutdown command.
    LinuxPlatform platform(script);
    // Counts newline-terminated lines, and gives 0 when the script never ran and the file is
    // missing.
    const auto callCount = [&calls] {
        QFile file(calls);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : qsizetype(0);
    };

    const struct
    {
        const char* what;
        bool stopsAfterTheHour; // otherwise no server answers from the start
    } cases[] = {{"stopped after the hour", true}, {"down before the hour", false}};
    for (const auto& c : cases) {
        QFile::remove(calls);
        auto server = std::make_unique<PrivateServer>();
        ConnectionSettings settings = server->settings();
        // In this case the socket path has no listener and the private server is dropped, so even
        // `check` cannot reach a server.
        if (!c.stopsAfterTheHour) {
            settings.socket = dir.filePath(QStringLiteral("ninguem.sock"));
            server.reset();
        }
        // Kept for the expected log line, which names the socket.
        const QString socket = settings.socket;
        Connection main(settings);
        DatabaseList list(main);
        TestServices services(main);
        // Test services throughout, except the real platform.
        JobContext ctx{main,           services.log,     services.gauge,    services.clock,
                       services.yield, services.formats, services.reporter, services.settings,
                       services.paths, platform};
        WindowTimer timer3(60000, false);
        ScheduledShutdown shutdown(ctx, list, timer3, {[] {}, [](int) {}, [] { return QStringList(); }});

        shutdown.check(hour, atTheHour);
        EXPECT_TRUE(timer3.isEnabled()) << c.what;
        // Stops the server after `check`, so `shutDown` cannot connect in either case.
        server.reset();
        shutdown.shutDown();
        // The script ran exactly once despite the failed connection.
        EXPECT_EQ(callCount(), 1) << c.what;
        EXPECT_FALSE(timer3.isEnabled()) << c.what;

        const QString named =
            QStringLiteral("Desligamento sem liberar as tabelas. Não foi possível conectar ao "
                           "servidor localhost (socket ") +
            socket + QStringLiteral("): ");
        QStringList lines;
        for (const QString& line : services.log.lines())
            if (line.startsWith(QStringLiteral("Desligamento sem liberar")))
                lines << line;
        // The unreachable server is named in exactly one line; on failure the whole log is
        // printed.
        ASSERT_EQ(lines.size(), 1) << c.what << "\n" << services.log.lines().join(u'\n').toStdString();
        EXPECT_TRUE(lines[0].startsWith(named)) << lines[0].toStdString();
        // The same line is also sent to the reporter as a failure.
        EXPECT_EQ(services.reporter.failures, lines) << c.what;
        // The power-off result, with the script's exit status, is the last thing logged.
        EXPECT_EQ(services.log.lines().last(),
                  QStringLiteral("Desligar: ") + script + QStringLiteral(" terminou com status 0"));
    }
}
