/*
 * Checks Connection against a scratch server. Statement lines are joined with CRLF and sent as one
 * statement, and a closed connection connects before a statement, running its hooks. Server errors
 * carry the server's message and number, a killed session is marked closed and reconnected by the
 * next statement, and named parameters and row streaming work. isLocalServer classifies host
 * names.
 */
#include "db/Connection.h"

#include "core/Errors.h"
#include "helpers/TestServer.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;

TEST(Connection, LinesAreJoinedByCrLfAndSentAsOneStatement)
{
    // The join adds only CRLF between lines and keeps a line's leading blank.
    EXPECT_EQ(Connection::joinLines({QStringLiteral("a"), QStringLiteral(" b")}), QStringLiteral("a\r\n b"));
    ScratchDatabase scratch(ScratchDatabase::Schema::Empty);
    Connection db(scratch.settings());
    // The second line starts without a blank: only the line break separates it.
    const ResultSet rows = db.query({QStringLiteral("select 1"), QStringLiteral("as um,"),
                                     QStringLiteral("'a'"), QStringLiteral("as letra")});
    // The statement sent is "select 1\r\nas um,\r\n'a'\r\nas letra", where the line breaks alone
    // separate the tokens.
    ASSERT_EQ(rows.rowCount(), 1);
    // Column lookup ignores case: "UM" finds the column "um".
    EXPECT_EQ(rows.value(0, QStringLiteral("UM")).toInt(), 1);
    EXPECT_EQ(rows.value(0, QStringLiteral("letra")).toString(), QStringLiteral("a"));
    // Asking for an unknown column throws Error instead of returning an invalid value.
    EXPECT_THROW(rows.column(QStringLiteral("nada")), Error);
}

TEST(Connection, StatementOnAClosedConnectionConnectsFirstWithHooks)
{
    ScratchDatabase scratch(ScratchDatabase::Schema::Empty);
    Connection db(scratch.settings());
    int before = 0, after = 0;
    db.setBeforeConnect([&](const Connection&) { ++before; });
    db.setAfterConnect([&](Connection&) { ++after; });
    EXPECT_FALSE(db.isOpen());
    EXPECT_EQ(db.query({QStringLiteral("select database()")}).value(0, 0).toString(), scratch.name());
    EXPECT_TRUE(db.isOpen());
    db.execute({QStringLiteral("create table t (a int)")});
    // Two statements but one connect, so each hook ran exactly once.
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
}

TEST(Connection, ServerErrorsCarryTheServersMessageAndNumber)
{
    ScratchDatabase scratch(ScratchDatabase::Schema::Empty);
    Connection db(scratch.settings());
    try {
        db.query({QStringLiteral("select * from tabela_que_nao_existe")});
        FAIL() << "no error";
    } catch (const DbError& e) {
        // The server's own error number for the missing table, not a generic code.
        EXPECT_EQ(e.nativeCode(), 1146);
        EXPECT_TRUE(e.message().contains(QStringLiteral("tabela_que_nao_existe"))) << e.what();
        EXPECT_FALSE(e.connectionLost());
    }
    // A failed statement does not close a working connection.
    EXPECT_TRUE(db.isOpen());

    ConnectionSettings wrong = scratch.settings();
    wrong.password = QStringLiteral("not-the-password");
    Connection refused(wrong);
    // A rejected login throws DbError from connect and leaves the connection closed.
    EXPECT_THROW(refused.connect(), DbError);
    EXPECT_FALSE(refused.isOpen());
}

TEST(Connection, LostConnectionIsMarkedClosedAndTheNextStatementReconnects)
{
    ScratchDatabase scratch(ScratchDatabase::Schema::Empty);
    Connection db(scratch.settings());
    int connects = 0;
    db.setAfterConnect([&](Connection&) { ++connects; });
    const qlonglong firstId = db.query({QStringLiteral("select connection_id()")}).value(0, 0).toLongLong();
    // An admin session kills this connection's server session behind its back.
    scratch.admin().execute({QStringLiteral("KILL %1").arg(firstId)});

    try {
        db.query({QStringLiteral("select 1")});
        FAIL() << "the killed session answered";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.connectionLost()) << e.nativeCode() << " " << e.what();
    }
    // After a lost-connection error the connection reports itself closed, so the next statement
    // connects again.
    EXPECT_FALSE(db.isOpen());

    const qlonglong secondId = db.query({QStringLiteral("select connection_id()")}).value(0, 0).toLongLong();
    EXPECT_NE(secondId, firstId);
    EXPECT_EQ(db.query({QStringLiteral("select database()")}).value(0, 0).toString(), scratch.name());
    // afterConnect ran for the first connect and for the reconnect.
    EXPECT_EQ(connects, 2);
}

TEST(Connection, NamedParametersAndStreamingRows)
{
    ScratchDatabase scratch(ScratchDatabase::Schema::Empty);
    Connection db(scratch.settings());
    db.execute({QStringLiteral("create table q (cod int, v double)")});
    for (int i = 1; i <= 3; ++i)
        db.execute({QStringLiteral("insert into q values (:c, :v)")},
                   {{QStringLiteral("c"), i}, {QStringLiteral("v"), i * 1.5}});
    // The same placeholder twice, as the quota write uses it.
    const int changed = db.execute(
        {QStringLiteral("update q set v=:V"), QStringLiteral(" where cod=:C"), QStringLiteral(" AND  v<>:V")},
        {{QStringLiteral("V"), 3.0}, {QStringLiteral("C"), QStringLiteral("2")}});
    // The same placeholder :V appears twice and is bound from one entry; execute returns the
    // affected row count, which is 0 because row 2 already holds 3.0.
    EXPECT_EQ(changed, 0); // 2 * 1.5 is 3 already
    QList<double> seen;
    // forEachRow calls the callback once per row, in query order.
    db.forEachRow({QStringLiteral("select v from q order by cod")},
                  [&](const QSqlQuery& row) { seen.append(row.value(0).toDouble()); });
    EXPECT_EQ(seen, (QList<double>{1.5, 3.0, 4.5}));
}

// localhost matches in any case. Any 127.x address, ::1 and an empty host (the unix socket) count
// as local, while "localhost.exemplo" does not.
TEST(Connection, TheServerIsLocalForEveryLoopbackNameAndTheSocket)
{
    const struct
    {
        const char* server;
        bool local;
    } cases[] = {
        {"localhost", true}, {"LocalHost", true},     {"127.0.0.1", true}, {"::1", true},
        {"", true}, // no host: the client's unix socket
        {"127.0.0.2", true}, {"192.168.0.10", false}, {"servidor", false}, {"localhost.exemplo", false},
        {"10.0.0.1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Connection::isLocalServer(QString::fromLatin1(c.server)), c.local) << c.server;
}
