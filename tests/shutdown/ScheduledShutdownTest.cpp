#include "shutdown/ScheduledShutdown.h"

#include "core/Errors.h"
#include "core/WindowTimer.h"
#include "db/DatabaseWalk.h"
#include "support/Fakes.h"
#include "support/TestServer.h"

#include <QUuid>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;

namespace {

// Two databases and an account that sees only them, allowed to flush.
struct Fixture
{
    QString prefix = QStringLiteral("s") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QStringList names{prefix + QStringLiteral("_a"), prefix + QStringLiteral("_b")};
    TestUser user{QStringLiteral("senha"), prefix + QStringLiteral("\\_%")};
    Connection root{serverSettings()};
    std::unique_ptr<Connection> main;
    std::unique_ptr<TestServices> services;
    std::unique_ptr<DatabaseList> list;
    WindowTimer timer3{60000, false};
    int backups = 0;
    QList<int> waits;
    std::unique_ptr<ScheduledShutdown> shutdown;

    explicit Fixture(const QString& server = QStringLiteral("localhost"))
    {
        for (const QString& n : names)
            root.execute({QStringLiteral("CREATE DATABASE ") + n});
        root.execute({QStringLiteral("GRANT RELOAD ON *.* TO '%1'@'localhost'").arg(user.name())});
        ConnectionSettings settings = user.settings(QStringLiteral("senha"), names[1]);
        settings.server = server;
        main = std::make_unique<Connection>(settings);
        services = std::make_unique<TestServices>(*main);
        list = std::make_unique<DatabaseList>(*main);
        shutdown = std::make_unique<ScheduledShutdown>(
            services->context, *list, timer3, [this] { ++backups; }, [this](int ms) { waits << ms; });
    }
    ~Fixture()
    {
        for (const QString& n : names)
            root.execute({QStringLiteral("DROP DATABASE IF EXISTS ") + n});
    }
    qlonglong flushes()
    {
        return root.query({QStringLiteral("SHOW GLOBAL STATUS LIKE 'Com_flush'")}).value(0, 1).toLongLong();
    }
};

} // namespace

TEST(ScheduledShutdown, CheckActsWhenTheHourWasPassedOnTheServerOncePerDay)
{
    const QDate day(2025, 5, 9);
    const auto at = [](QDate d, int h, int m, int s) { return QDateTime(d, QTime(h, m, s)); };
    const struct
    {
        const char* what;
        QString server;
        QString edtHora;
        ClockTick tick;
        bool acts;
    } cases[] = {
        {"the second itself",
         QStringLiteral("localhost"),
         QStringLiteral("22:30:00"),
         {at(day, 22, 29, 59), at(day, 22, 30, 0)},
         true},
        {"after the second",
         QStringLiteral("localhost"),
         QStringLiteral("22:30:00"),
         {at(day, 22, 30, 0), at(day, 22, 30, 1)},
         false},
        {"a late tick",
         QStringLiteral("localhost"),
         QStringLiteral("22:30:00"),
         {at(day, 22, 29, 58), at(day, 22, 30, 3)},
         true},
        {"across midnight",
         QStringLiteral("localhost"),
         QStringLiteral("00:00:00"),
         {at(day, 23, 59, 59), at(day.addDays(1), 0, 0, 1)},
         true},
        {"empty mask",
         QStringLiteral("localhost"),
         QStringLiteral("  :  :  "),
         {at(day, 22, 29, 59), at(day, 22, 30, 0)},
         false},
        {"no hour", QStringLiteral("localhost"), QString(), {at(day, 0, 0, 0), at(day, 23, 59, 59)}, false},
        {"no previous tick",
         QStringLiteral("localhost"),
         QStringLiteral("22:30:00"),
         {QDateTime(), at(day, 22, 30, 0)},
         false},
        {"another server",
         QStringLiteral("192.0.2.7"),
         QStringLiteral("22:30:00"),
         {at(day, 22, 29, 59), at(day, 22, 30, 0)},
         false},
    };
    for (const auto& c : cases) {
        Fixture f(c.server);
        const qlonglong before = f.flushes();
        f.shutdown->check(c.edtHora, c.tick);
        EXPECT_EQ(f.backups, c.acts ? 1 : 0) << c.what;
        EXPECT_EQ(f.timer3.isEnabled(), c.acts) << c.what;
        // The server-wide counter also counts other tests' flushes: it can
        // show that a flush happened, not that none did.
        if (c.acts) {
            EXPECT_GT(f.flushes(), before) << c.what;
        }
        EXPECT_TRUE(f.services->platform.shutdowns.isEmpty()); // only Timer3 shuts down
    }

    // A clock set back over the hour does not start a second shutdown that day.
    Fixture f;
    f.shutdown->check(QStringLiteral("22:30:00"), {at(day, 22, 29, 59), at(day, 22, 30, 0)});
    f.shutdown->check(QStringLiteral("22:30:00"), {at(day, 22, 0, 0), at(day, 22, 30, 5)});
    EXPECT_EQ(f.backups, 1);
}

TEST(ScheduledShutdown, BackupErrorLeavesTimer3Disabled)
{
    Fixture f;
    ScheduledShutdown failing(
        f.services->context, *f.list, f.timer3, [] { throw Error(QStringLiteral("falha no backup")); },
        [](int) {});
    const QDate day(2025, 5, 9);
    EXPECT_THROW(failing.check(QStringLiteral("22:30:00"),
                               {QDateTime(day, QTime(22, 29, 59)), QDateTime(day, QTime(22, 30, 0))}),
                 Error);
    EXPECT_FALSE(f.timer3.isEnabled());
}

TEST(ScheduledShutdown, Timer3FlushesEveryDatabaseThenShutsDownUnlessADumpWindowExists)
{
    Fixture f;
    f.services->platform.windowTitles = {QStringLiteral("DUMP")};
    f.shutdown->Timer3Timer();
    const QStringList once{QStringLiteral("information_schema"),
                           QStringLiteral("flush tables"),
                           f.names[0],
                           QStringLiteral("flush tables"),
                           f.names[1],
                           QStringLiteral("flush tables")};
    EXPECT_EQ(f.services->log.lines(), QStringList{ActivityLog::firstLine()} + once);
    EXPECT_TRUE(f.shutdown->JanelaDump());
    EXPECT_TRUE(f.services->platform.shutdowns.isEmpty());
    EXPECT_TRUE(f.waits.isEmpty());

    f.services->platform.windowTitles.clear(); // the dump ended: the next firing shuts down
    f.shutdown->Timer3Timer();
    EXPECT_EQ(f.services->log.lines(), QStringList{ActivityLog::firstLine()} + once + once);
    EXPECT_FALSE(f.shutdown->JanelaDump());
    EXPECT_EQ(f.waits, QList<int>{6000});
    EXPECT_EQ(f.services->platform.shutdowns, QList<int>{5});
    EXPECT_EQ(f.main->database(), f.names[1]);
}

TEST(ScheduledShutdown, Timer3DoesNothingOffTheServer)
{
    Fixture f(QStringLiteral("192.0.2.7"));
    f.shutdown->Timer3Timer();
    EXPECT_EQ(f.services->log.lines().size(), 1);
    EXPECT_TRUE(f.services->platform.shutdowns.isEmpty());
}
