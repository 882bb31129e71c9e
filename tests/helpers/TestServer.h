#pragma once

#include "config/Settings.h"
#include "db/Connection.h"
#include "helpers/QtPrinters.h"

#include <QString>
#include <memory>

namespace sentinora::test {

// Settings of the private MariaDB server that scripts/test starts (root,
// its socket and password from the environment), without a database.
ConnectionSettings serverSettings();

// A database of its own for one test, created empty or with the shop schema,
// and dropped when the test ends.
class ScratchDatabase
{
public:
    enum class Schema { Empty, Shop };
    explicit ScratchDatabase(Schema schema = Schema::Shop);
    ~ScratchDatabase();

    const QString& name() const { return m_name; }
    // Root's settings on this database.
    ConnectionSettings settings() const;
    // A connection of the test's own (no hooks) on this database.
    Connection& admin() { return *m_admin; }

private:
    QString m_name;
    std::unique_ptr<Connection> m_admin;
};

// Runs the statements of an SQL file (separated by ';' at line ends).
void runSqlFile(Connection& db, const QString& path);
QString fixturePath(const QString& name);

// A fresh database name for this test, unique on the server.
QString uniqueDatabaseName(const QString& hint);

} // namespace sentinora::test

namespace sentinora::test {

// A server account of the test's own, allowed on the databases whose names
// match `databasePattern` (a GRANT pattern such as "t\_walk\_%"), dropped when
// the test ends. What it sees in "show databases" is only those databases.
class TestUser
{
public:
    TestUser(const QString& password, const QString& databasePattern);
    ~TestUser();
    const QString& name() const { return m_name; }
    // Settings for this account (the given password) on `database`.
    ConnectionSettings settings(const QString& password, const QString& database) const;

private:
    QString m_name;
};

} // namespace sentinora::test

namespace sentinora::test {

// A shop database with the shop schema and an account that sees only it,
// allowed to flush tables and to dump (RELOAD, PROCESS), so that a backup or
// a database walk of the agent stays out of other tests' databases. Both go
// when the test ends.
class ShopAccount
{
public:
    explicit ShopAccount(const QString& hint);
    ~ShopAccount();
    const QString& database() const { return m_database; }
    // The account's settings on its shop database.
    ConnectionSettings settings() const;

private:
    QString m_prefix;
    QString m_database;
    TestUser m_user;
};

} // namespace sentinora::test
