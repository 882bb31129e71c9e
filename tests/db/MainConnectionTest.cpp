/*
 * Tests the main-connection helpers against scratch databases. connectWithFallbacks tries the
 * stored password and then each fallback in order, and keeps the one that worked for later
 * reconnects and for DatabaseList. installMainConnectionHooks makes each connect create the
 * cademail mail queue, or only add its sender column to an existing one. connectFailureText turns
 * a driver error into a one-line message without passwords.
 */
#include "db/MainConnection.h"

#include "core/Errors.h"
#include "db/DatabaseWalk.h"
#include "helpers/TestServer.h"

#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;

namespace {

// Reads the column names of a table in DESC order from the Field column of each row, so that
// layouts can be compared exactly, order included.
QStringList columnsOf(Connection& db, const QString& table)
{
    QStringList names;
    const ResultSet rows = db.query({QStringLiteral("DESC ") + table});
    for (int i = 0; i < rows.rowCount(); ++i)
        names.append(rows.value(i, QStringLiteral("Field")).toString());
    return names;
}

} // namespace

TEST(MainConnection, FallbackSequenceKeepsAndSharesThePasswordThatWorked)
{
    // Tried in this order, but only after the stored password has failed.
    const QStringList fallbacks{QStringLiteral("4061380qz"), QStringLiteral("4061380")};
    // Each case gives the account's real password, the password stored in the settings, and
    // whether the sequence should succeed. The cases cover the stored password being right, the
    // first fallback, the second fallback, and none of them.
    const struct
    {
        QString serverPassword;
        QString stored;
        bool connects;
    } cases[] = {
        {QStringLiteral("guardada"), QStringLiteral("guardada"), true},
        {QStringLiteral("4061380qz"), QStringLiteral("errada"), true},
        {QStringLiteral("4061380"), QStringLiteral("errada"), true},
        {QStringLiteral("outra"), QStringLiteral("errada"), false},
    };
    for (const auto& c : cases) {
        // Each case gets a new database and account, so a password kept in one case cannot help
        // the next.
        ScratchDatabase scratch(ScratchDatabase::Schema::Empty);
        TestUser user(c.serverPassword, scratch.name());
        Connection main(user.settings(c.stored, scratch.name()));
        QStringList attempts;
        // The hook runs before each attempt and records its password, so the failing case can
        // check that the stored password came first and each fallback was tried once.
        main.setBeforeConnect([&](const Connection& conn) { attempts.append(conn.password()); });
        EXPECT_EQ(connectWithFallbacks(main, fallbacks), c.connects) << c.serverPassword.toStdString();
        if (!c.connects) {
            EXPECT_EQ(attempts, (QStringList{c.stored} + fallbacks));
            continue;
        }
        EXPECT_TRUE(main.isOpen());
        // The password that worked replaces the stored one on the connection itself.
        EXPECT_EQ(main.password(), c.serverPassword);
        // Every later connect uses it, and so does the database list.
        main.disconnect();
        // Querying the disconnected connection reconnects it; this succeeds only if the kept
        // password, not the wrong stored one, is used.
        EXPECT_NO_THROW(main.query({QStringLiteral("select 1")}));
        // The list is built after the sequence and reaches the server with the same kept password.
        DatabaseList list(main);
        EXPECT_TRUE(list.read().contains(scratch.name()));
    }
}

TEST(MainConnection, AfterConnectCreatesTheMailQueueInANewDatabase)
{
    ScratchDatabase scratch(ScratchDatabase::Schema::Empty);
    Connection main(scratch.settings());
    QStringList labels;
    // The callback receives the server label and the database name after each connect.
    installMainConnectionHooks(
        main, [&](const QString& server, const QString& database) { labels << server << database; });
    main.connect();
    // Scratch settings point at localhost.
    EXPECT_EQ(labels, (QStringList{QStringLiteral("localhost"), scratch.name()}));
    // A new queue gets all eight columns in this order.
    EXPECT_EQ(columnsOf(main, QStringLiteral("cademail")),
              (QStringList{QStringLiteral("CodEmail"), QStringLiteral("DataHora"), QStringLiteral("Assunto"),
                           QStringLiteral("Mensagem"), QStringLiteral("Enviado"), QStringLiteral("DtEnvio"),
                           QStringLiteral("destinatario"), QStringLiteral("Usuario")}));
    // Only Assunto is given, so the next check shows Enviado defaulting to 'N'.
    main.execute({QStringLiteral("insert into cademail (Assunto) values ('a')")});
    EXPECT_EQ(main.query({QStringLiteral("select Enviado from cademail")}).value(0, 0).toString(),
              QStringLiteral("N"));
    const ResultSet engine =
        main.query({QStringLiteral("select engine from information_schema.tables where "
                                   "table_schema=database() and table_name='cademail'")});
    EXPECT_EQ(engine.value(0, 0).toString(), QStringLiteral("MyISAM"));
}

TEST(MainConnection, AnExistingMailQueueIsLeftAloneOrOnlyGetsItsSenderColumn)
{
    ScratchDatabase scratch(ScratchDatabase::Schema::Empty);
    Connection& admin = scratch.admin();
    // An existing queue with a different default for Enviado ('S'), an extra column, no Usuario,
    // and one row of data.
    admin.execute({QStringLiteral(
        "CREATE TABLE cademail (CodEmail BIGINT AUTO_INCREMENT PRIMARY KEY, Assunto VARCHAR(80), "
        "Enviado CHAR(1) DEFAULT 'S', destinatario VARCHAR(200), Extra INT)")});
    admin.execute({QStringLiteral("insert into cademail (Assunto, Extra) values ('fila', 7)")});

    Connection main(scratch.settings());
    installMainConnectionHooks(main, {});
    main.connect();
    // Only Usuario is appended, at the end. The missing columns such as DataHora are not added,
    // and the existing columns keep their order.
    EXPECT_EQ(
        columnsOf(main, QStringLiteral("cademail")),
        (QStringList{QStringLiteral("CodEmail"), QStringLiteral("Assunto"), QStringLiteral("Enviado"),
                     QStringLiteral("destinatario"), QStringLiteral("Extra"), QStringLiteral("Usuario")}));
    const QStringList once = columnsOf(main, QStringLiteral("cademail"));

    // Switching to the same database runs the after-connect statements again; they must not add a
    // second Usuario.
    main.switchDatabase(scratch.name()); // a second connect changes nothing
    EXPECT_EQ(columnsOf(main, QStringLiteral("cademail")), once);
    const ResultSet rows = main.query({QStringLiteral("select Assunto, Enviado, Extra from cademail")});
    ASSERT_EQ(rows.rowCount(), 1);
    // The existing row keeps its 'S' and its Extra value, so the table was altered and not
    // rebuilt.
    EXPECT_EQ(rows.value(0, 1).toString(), QStringLiteral("S"));
    EXPECT_EQ(rows.value(0, 2).toInt(), 7);
}

TEST(MainConnection, ConnectFailureNamesTheServerAndWhereButNoPassword)
{
    // With a socket, the message names localhost and the socket path. A password from the settings
    // that appears in the driver text becomes ***, and the line break becomes a space.
    ConnectionSettings socket;
    socket.socket = QStringLiteral("/run/mysqld/mysqld.sock");
    socket.password = QStringLiteral("pw-guardada");
    socket.fallbackPasswords = {QStringLiteral("pw-2")};
    EXPECT_EQ(
        connectFailureText(socket, QStringLiteral("Access denied for 'pw-2'\nusing password")),
        QStringLiteral("Não foi possível conectar ao servidor localhost (socket /run/mysqld/mysqld.sock): "
                       "Access denied for '***' using password"));
    // Over TCP, the message names the address and the port instead.
    ConnectionSettings tcp;
    tcp.server = QStringLiteral("10.1.2.3");
    tcp.port = 3307;
    EXPECT_EQ(connectFailureText(tcp, QStringLiteral("Can't connect")),
              QStringLiteral("Não foi possível conectar ao servidor 10.1.2.3 (porta 3307): Can't connect"));
}
