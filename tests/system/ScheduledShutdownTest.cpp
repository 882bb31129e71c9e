/*
 * Tests ScheduledShutdown against a real database server reached through serverSettings(), with
 * fakes standing in for the platform, the log and the window list. Each Fixture creates two
 * uniquely prefixed databases and an account that sees only them. Its callbacks count backups and
 * record waits instead of performing them. check decides whether to run the backup and enable
 * timer3. Timer3Timer flushes each database, then waits and asks the platform to shut down unless
 * a window titled DUMP exists.
 */
#include "system/ScheduledShutdown.h"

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
    // A random eight-character prefix keeps the databases of separate runs from colliding.
    QString prefix = QStringLiteral("s") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QStringList names{prefix + QStringLiteral("_a"), prefix + QStringLiteral("_b")};
    // In the grant pattern the backslash escapes the underscore and % matches the rest, so the
    // account sees only this fixture's databases.
    TestUser user{QStringLiteral("senha"), prefix + QStringLiteral("\\_%")};
    Connection root{serverSettings()};
    std::unique_ptr<Connection> main;
    std::unique_ptr<TestServices> services;
    std::unique_ptr<DatabaseList> list;
    // It starts disabled, so isEnabled afterwards shows whether check switched it on.
    WindowTimer timer3{60000, false};
    int backups = 0;
    QList<int> waits;
    std::unique_ptr<ScheduledShutdown> shutdown;

    explicit Fixture(const QString& server = QStringLiteral("localhost"))
    {
        for (const QString& n : names)
            root.execute({QStringLiteral("CREATE DATABASE ") + n});
        // FLUSH TABLES needs the global RELOAD privilege.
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
        // Runs even when an expectation fails, so the databases do not outlive the test.
        for (const QString& n : names)
            root.execute({QStringLiteral("DROP DATABASE IF EXISTS ") + n});
    }
    qlonglong flushes()
    {
        // Com_flush is a server-wide counter; value(0, 1) is the second column of its only row,
        // and a rise means a flush ran.
        return root.query({QStringLiteral("SHOW GLOBAL STATUS LIKE 'Com_flush'")}).value(0, 1).toLongLong();
    }
};

} // namespace

// Only an exact match of edtHora and label1 with the server named localhost acts; the blank mask
// and a null time never do.
TEST(ScheduledShutdown, CheckActsOnlyAtTheShutdownSecondOnTheServer)
{
    const struct
    {
        QString server;
        QString edtHora;
        QString label1;
        bool acts;
    } cases[] = {
        {QStringLiteral("localhost"), QStringLiteral("22:30:00"), QStringLiteral("22:30:00"), true},
        {QStringLiteral("localhost"), QStringLiteral("22:30:00"), QStringLiteral("22:30:01"), false},
        {QStringLiteral("localhost"), QStringLiteral("  :  :  "), QStringLiteral("22:30:00"), false},
        {QStringLiteral("localhost"), QString(), QStringLiteral("22:30:00"), false},
        {QStringLiteral("127.0.0.1"), QStringLiteral("22:30:00"), QStringLiteral("22:30:00"), false},
    };
    for (const auto& c : cases) {
        Fixture f(c.server);
        const qlonglong before = f.flushes();
        f.shutdown->check(c.edtHora, c.label1);
        EXPECT_EQ(f.backups, c.acts ? 1 : 0) << c.server.toStdString() << " " << c.label1.toStdString();
        EXPECT_EQ(f.timer3.isEnabled(), c.acts);
        EXPECT_EQ(f.flushes() > before, c.acts);
        // check never shuts down by itself.
        EXPECT_TRUE(f.services->platform.shutdowns.isEmpty()); // only Timer3 shuts down
    }
}

TEST(ScheduledShutdown, BackupErrorLeavesTimer3Disabled)
{
    Fixture f;
    ScheduledShutdown failing(
        f.services->context, *f.list, f.timer3, [] { throw Error(QStringLiteral("falha no backup")); },
        [](int) {});
    // The backup's Error reaches the caller and timer3 stays off.
    EXPECT_THROW(failing.check(QStringLiteral("22:30:00"), QStringLiteral("22:30:00")), Error);
    EXPECT_FALSE(f.timer3.isEnabled());
}

TEST(ScheduledShutdown, Timer3FlushesEveryDatabaseThenShutsDownUnlessADumpWindowExists)
{
    Fixture f;
    f.services->platform.windowTitles = {QStringLiteral("DUMP")};
    f.shutdown->Timer3Timer();
    // Expected order: information_schema, then each database, each followed by flush tables.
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
    // The second firing waits 6000 ms, then calls shutdown with 5.
    EXPECT_EQ(f.waits, QList<int>{6000});
    EXPECT_EQ(f.services->platform.shutdowns, QList<int>{5});
    // After walking the other databases the main connection is back on its own.
    EXPECT_EQ(f.main->database(), f.names[1]);
}

TEST(ScheduledShutdown, Timer3DoesNothingOffTheServer)
{
    Fixture f(QStringLiteral("127.0.0.1"));
    f.shutdown->Timer3Timer();
    // Only the log's first line is present: no flush was logged.
    EXPECT_EQ(f.services->log.lines().size(), 1);
    EXPECT_TRUE(f.services->platform.shutdowns.isEmpty());
}
