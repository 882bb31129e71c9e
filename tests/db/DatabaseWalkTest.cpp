/*
 * Tests walkDatabases on a live server. A fixture creates three databases under a random prefix
 * and an account limited to them. The tests check that a walk visits information_schema and then
 * the three databases in order, and that it switches the main connection into each one before the
 * callback runs. They also check that each name is logged and that the connection is back in its
 * starting database afterwards, both when the walk ends normally and when the callback throws.
 */
#include "db/DatabaseWalk.h"

#include "core/ActivityLog.h"
#include "core/Errors.h"
#include "db/MainConnection.h"
#include "helpers/TestServer.h"

#include <QUuid>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;

namespace {

// Three databases and an account that sees only them (and the server's
// information_schema), so that other tests' databases do not enter the walk.
struct WalkFixture
{
    // The prefix is "w" plus eight characters taken from a fresh UUID. Because of the leading
    // letter, the names never start with a hex digit, and the fixture's databases are kept apart
    // from those of other runs.
    QString prefix = QStringLiteral("w") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QStringList names{prefix + QStringLiteral("_a"), prefix + QStringLiteral("_b"),
                      prefix + QStringLiteral("_c")};
    // The pattern is the prefix followed by an escaped underscore and %. Read as a MySQL grant
    // pattern, it matches only names of the form prefix_..., which is what keeps the walk to these
    // three databases.
    TestUser user{QStringLiteral("senha"), prefix + QStringLiteral("\\_%")};
    // An administrative session, kept apart from the account under test, that creates and drops
    // the fixture's databases.
    Connection server{serverSettings()};

    WalkFixture()
    {
        for (const QString& n : names)
            server.execute({QStringLiteral("CREATE DATABASE ") + n});
    }
    ~WalkFixture()
    {
        // IF EXISTS keeps the teardown from failing when a database is already gone.
        for (const QString& n : names)
            server.execute({QStringLiteral("DROP DATABASE IF EXISTS ") + n});
    }
    // The exact walk order expected: information_schema first, then _a, _b and _c in the order
    // they were created.
    QStringList expected() const { return QStringList{QStringLiteral("information_schema")} + names; }
};

} // namespace

TEST(DatabaseWalk, VisitsEveryDatabaseAndPutsTheMainConnectionBack)
{
    WalkFixture f;
    // The connection starts in the middle database (_b), so coming back to it cannot be confused
    // with stopping at the first or the last database.
    Connection main(f.user.settings(QStringLiteral("senha"), f.names[1]));
    // With an empty label callback, the after-connect statements still run; the check at the end
    // of the test relies on them.
    installMainConnectionHooks(main, {});
    main.connect();
    DatabaseList list(main);
    ActivityLog log;

    for (int round = 0; round < 2; ++round) { // a second walk starts again at the first database
        QStringList visited;
        walkDatabases(main, list, log, [&](const QString& name) {
            visited << name;
            // Inside the callback, the server's current database must already be the name being
            // visited.
            EXPECT_EQ(main.query({QStringLiteral("select database()")}).value(0, 0).toString(), name);
        });
        EXPECT_EQ(visited, f.expected());
        EXPECT_EQ(main.database(), f.names[1]);
        EXPECT_EQ(main.query({QStringLiteral("select database()")}).value(0, 0).toString(), f.names[1]);
    }
    // The log holds its first line, then every visited name for each of the two rounds.
    EXPECT_EQ(log.lines(), QStringList{ActivityLog::firstLine()} + f.expected() + f.expected());
    // The after-connect statements ran in every database the walk visited.
    for (const QString& n : f.names)
        EXPECT_NO_THROW(f.server.query({QStringLiteral("select count(*) from %1.cademail").arg(n)}));
}

TEST(DatabaseWalk, AnErrorEndsTheWalkAndTheConnectionStillGoesBack)
{
    WalkFixture f;
    // This time the connection starts in _c, the last database.
    Connection main(f.user.settings(QStringLiteral("senha"), f.names[2]));
    DatabaseList list(main);
    ActivityLog log;
    QStringList visited;
    // The failing statement in _a throws DbError, and walkDatabases must pass it on to the caller.
    EXPECT_THROW(walkDatabases(main, list, log,
                               [&](const QString& name) {
                                   visited << name;
                                   if (name == f.names[0])
                                       main.execute({QStringLiteral("select * from nao_existe")});
                               }),
                 DbError);
    // The walk stops at _a, so _b and _c are never visited.
    EXPECT_EQ(visited, (QStringList{QStringLiteral("information_schema"), f.names[0]}));
    // Even after the throw, both the recorded database and the server's current database are back
    // to _c.
    EXPECT_EQ(main.database(), f.names[2]);
    EXPECT_EQ(main.query({QStringLiteral("select database()")}).value(0, 0).toString(), f.names[2]);
}
