// Sessions that outlive their server: a restart (or wait_timeout) between two
// statements must not fail the second one; a session lost while a statement
// runs fails that statement only, and nothing is sent twice.
#include "core/ActivityLog.h"
#include "core/Errors.h"
#include "db/Connection.h"
#include "db/DatabaseWalk.h"
#include "helpers/PrivateServer.h"
#include "helpers/TestServer.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

using namespace sentinora;
using namespace sentinora::test;

namespace {

// Restarts the server and waits until the sessions count as idle.
void restartAndIdle(PrivateServer& server, int idleCheckMs)
{
    QElapsedTimer took;
    took.start();
    server.restart();
    QThread::msleep(ulong(std::max<qint64>(0, idleCheckMs + 100 - took.elapsed())));
}

} // namespace

TEST(ServerRestart, StatementsAndTheDatabaseWalkGoOnAfterTheServerRestarted)
{
    PrivateServer server;
    {
        Connection setup(server.settings());
        for (const char* name : {"loja", "filial"})
            setup.execute({QStringLiteral("CREATE DATABASE ") + QString::fromLatin1(name)});
    }
    ConnectionSettings settings = server.settings(QStringLiteral("loja"));
    settings.idleCheckMs = 1000; // the agent waits 5 s; the test need not
    Connection main(settings);
    int connects = 0;
    main.setAfterConnect([&](Connection&) { ++connects; });
    ActivityLog log;
    DatabaseList list(main);
    const auto walk = [&] {
        QStringList visited;
        walkDatabases(main, list, log, [&](const QString& db) {
            visited << main.query({QStringLiteral("select database()")}).value(0, 0).toString();
            EXPECT_EQ(visited.last(), db);
        });
        return visited;
    };

    main.execute({QStringLiteral("create table t (a int)")});
    main.execute({QStringLiteral("insert into t values (1)")});
    const QStringList before = walk();
    ASSERT_TRUE(before.contains(QStringLiteral("filial")));
    connects = 0;

    restartAndIdle(server, settings.idleCheckMs);
    EXPECT_EQ(main.execute({QStringLiteral("insert into t values (2)")}), 1);
    EXPECT_EQ(main.query({QStringLiteral("select count(*) from t")}).value(0, 0).toInt(), 2);
    EXPECT_EQ(connects, 1);

    // The database list keeps its own session; it went stale with the restart too.
    restartAndIdle(server, settings.idleCheckMs);
    EXPECT_EQ(walk(), before);
    EXPECT_EQ(main.database(), QStringLiteral("loja"));
}

TEST(ServerRestart, ASessionLostDuringAStatementFailsItAndItIsNotSentAgain)
{
    ScratchDatabase scratch(ScratchDatabase::Schema::Empty);
    ConnectionSettings settings = scratch.settings();
    settings.idleCheckMs = 0; // checked before every statement: still no replay
    Connection db(settings);
    db.execute({QStringLiteral("create table t (a int)")});
    const qlonglong session = db.query({QStringLiteral("select connection_id()")}).value(0, 0).toLongLong();

    std::thread killer([&] {
        QThread::msleep(700);
        Connection other(scratch.settings());
        other.execute({QStringLiteral("KILL %1").arg(session)});
    });
    try {
        db.execute({QStringLiteral("insert into t select 1 from (select sleep(3)) as pause")});
        ADD_FAILURE() << "the statement survived its session";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.connectionLost()) << e.nativeCode() << " " << e.what();
    }
    killer.join();
    EXPECT_EQ(db.query({QStringLiteral("select count(*) from t")}).value(0, 0).toInt(), 0);
}
