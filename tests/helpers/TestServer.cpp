/*
 * Connects tests to the private MariaDB server whose socket, port and root password come from the
 * environment, and gives each test databases and accounts of its own. ScratchDatabase creates a
 * uniquely named database, loads the shop schema into it when asked, and drops it in its
 * destructor. TestUser creates a randomly named account granted on a database name pattern.
 * ShopAccount combines the two into a database that only its account can reach. The destructors
 * catch Error, so failed cleanup does not throw from them.
 */
#include "TestServer.h"

#include "core/Errors.h"

#include <QFile>
#include <QRegularExpression>
#include <QUuid>
#include <cstdlib>
#include <gtest/gtest.h>

namespace sentinora::test {
namespace {

QString env(const char* name)
{
    const char* value = std::getenv(name);
    // Unset and empty are both refused, and the message names the variable.
    if (!value || !*value)
        throw Error(QStringLiteral("%1 is not set: run the tests through scripts/test, which starts the "
                                   "private MariaDB server")
                        .arg(QString::fromLatin1(name)));
    return QString::fromLocal8Bit(value);
}

} // namespace

ConnectionSettings serverSettings()
{
    ConnectionSettings s;
    s.server = QStringLiteral("localhost");
    s.socket = env("SENTINORA_TEST_DB_SOCKET");
    s.port = env("SENTINORA_TEST_DB_PORT").toInt();
    s.user = QStringLiteral("root");
    s.password = env("SENTINORA_TEST_DB_PASSWORD");
    // No database is selected, so the connection can create and drop databases.
    s.database.clear();
    return s;
}

QString uniqueDatabaseName(const QString& hint)
{
    QString base = hint.toLower();
    // Example: hint "SendsReport/2" becomes "sendsreport_2", giving "t_sendsreport_2_" plus 8 hex
    // characters of a fresh UUID; the 30-character cut keeps names at most 41 characters long.
    base.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("_"));
    return QStringLiteral("t_") + base.left(30) + u'_' + QUuid::createUuid().toString(QUuid::Id128).left(8);
}

QString fixturePath(const QString& name)
{
    return QStringLiteral(SENTINORA_FIXTURES_DIR) + u'/' + name;
}

void runSqlFile(Connection& db, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw Error(QStringLiteral("cannot read ") + path);
    const QString text = QString::fromUtf8(file.readAll());
    QString statement;
    for (const QString& line : text.split(u'\n')) {
        // Only whole-line comments are dropped; "--" after code stays in the statement.
        if (line.trimmed().startsWith(QStringLiteral("--")))
            continue;
        statement += line + u'\n';
        // A statement ends at a line whose last non-blank character is ';', so multi-line
        // statements are joined and a ';' in mid-line does not split one.
        if (line.trimmed().endsWith(u';')) {
            db.execute({statement.trimmed()});
            statement.clear();
        }
    }
    // A final statement without a ';' still runs.
    if (!statement.trimmed().isEmpty())
        db.execute({statement.trimmed()});
}

ScratchDatabase::ScratchDatabase(Schema schema)
{
    // Named after the running gtest test; outside a test the hint is "db".
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_name = uniqueDatabaseName(info ? QString::fromLatin1(info->name()) : QStringLiteral("db"));
    Connection server(serverSettings());
    // Created through a connection without a database, then m_admin connects to the new one;
    // settings() needs m_name to be set first.
    server.execute({QStringLiteral("CREATE DATABASE ") + m_name});
    m_admin = std::make_unique<Connection>(settings());
    if (schema == Schema::Shop)
        runSqlFile(*m_admin, fixturePath(QStringLiteral("shop_schema.sql")));
}

ScratchDatabase::~ScratchDatabase()
{
    try {
        // Dropped through m_admin itself; an Error is ignored so the destructor does not throw it.
        m_admin->execute({QStringLiteral("DROP DATABASE IF EXISTS ") + m_name});
    } catch (const Error&) {
        // Leave it to the server's temporary folder.
    }
}

ConnectionSettings ScratchDatabase::settings() const
{
    ConnectionSettings s = serverSettings();
    s.database = m_name;
    return s;
}

} // namespace sentinora::test

namespace sentinora::test {

TestUser::TestUser(const QString& password, const QString& databasePattern)
    : m_name(QStringLiteral("u_") + QUuid::createUuid().toString(QUuid::Id128).left(10))
{
    Connection server(serverSettings());
    // CREATE USER takes no placeholders; the test passwords are plain words.
    QString quoted = password;
    // Backslashes are doubled before quotes are escaped; the other order would double the
    // backslashes just added for the quotes.
    quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    server.execute({QStringLiteral("CREATE USER '%1'@'localhost' IDENTIFIED BY '%2'").arg(m_name, quoted)});
    // databasePattern sits in backticks as a GRANT pattern, where "_" and "%" are wildcards unless
    // escaped.
    server.execute({QStringLiteral("GRANT ALL ON `%1`.* TO '%2'@'localhost'").arg(databasePattern, m_name)});
}

TestUser::~TestUser()
{
    try {
        Connection server(serverSettings());
        server.execute({QStringLiteral("DROP USER IF EXISTS '%1'@'localhost'").arg(m_name)});
    } catch (const Error&) {
    }
}

ConnectionSettings TestUser::settings(const QString& password, const QString& database) const
{
    ConnectionSettings s = serverSettings();
    s.user = m_name;
    s.password = password;
    s.database = database;
    return s;
}

} // namespace sentinora::test

namespace sentinora::test {
namespace {
const QString shopPassword = QStringLiteral("senha");
} // namespace

// Members are built in declaration order, m_prefix, then m_database, then m_user, and the
// initialisers rely on it. Example: hint "walk" gives a prefix of "walk" plus 8 hex characters,
// the database "<prefix>_loja" and the grant pattern "<prefix>\_%", where the escaped underscore
// is literal.
ShopAccount::ShopAccount(const QString& hint)
    : m_prefix(hint + QUuid::createUuid().toString(QUuid::Id128).left(8)),
      m_database(m_prefix + QStringLiteral("_loja")), m_user(shopPassword, m_prefix + QStringLiteral("\\_%"))
{
    Connection root(serverSettings());
    root.execute({QStringLiteral("CREATE DATABASE ") + m_database});
    // RELOAD and PROCESS are global privileges, so they are granted on *.* apart from the database
    // grant.
    root.execute({QStringLiteral("GRANT RELOAD, PROCESS ON *.* TO '%1'@'localhost'").arg(m_user.name())});
    // The schema is loaded as the account itself, so a grant that misses the database fails here.
    Connection db(settings());
    runSqlFile(db, fixturePath(QStringLiteral("shop_schema.sql")));
}

ShopAccount::~ShopAccount()
{
    try {
        Connection root(serverSettings());
        // Only the database is dropped here; m_user's destructor drops the account after this body
        // runs.
        root.execute({QStringLiteral("DROP DATABASE IF EXISTS ") + m_database});
    } catch (const Error&) {
        // Left to the server's temporary folder.
    }
}

ConnectionSettings ShopAccount::settings() const
{
    // The same fixed password that m_user was created with.
    return m_user.settings(shopPassword, m_database);
}

} // namespace sentinora::test
