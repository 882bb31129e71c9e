#pragma once

#include "ResultSet.h"
#include "config/Settings.h"

#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariant>
#include <functional>

class QSqlError;
class QSqlQuery;

namespace sentinora {

// A statement as the list of its lines; they are sent joined by CR LF.
using SqlLines = QStringList;
// Named parameters (without the ':') and their values.
using SqlParams = QList<QPair<QString, QVariant>>;

// One session with the MySQL/MariaDB server.
//
// A statement sent while the connection is closed connects it first with the
// current settings. A session that sat idle for a few seconds is checked
// before the next statement and, when the server dropped it (restart,
// wait_timeout), connected again first, so no statement fails on a stale
// session. A session lost while a statement runs fails that statement with
// the server's error (it is never sent twice) and is marked closed, so the
// next statement connects again.
// Errors are thrown as DbError carrying the server's message.
class Connection
{
public:
    explicit Connection(ConnectionSettings settings);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const ConnectionSettings& settings() const { return m_settings; }
    const QString& server() const { return m_settings.server; }
    const QString& database() const { return m_settings.database; }
    const QString& password() const { return m_settings.password; }
    // Whether the server is this machine: a loopback name or address, or
    // the local socket (no server named).
    bool isLocalServer() const { return isLocalServer(m_settings.server); }
    static bool isLocalServer(const QString& server);
    // Take effect at the next connect.
    void setDatabase(const QString& database) { m_settings.database = database; }
    void setPassword(const QString& password) { m_settings.password = password; }

    // Run before each connect attempt / after each successful connect.
    void setBeforeConnect(std::function<void(const Connection&)> hook) { m_beforeConnect = std::move(hook); }
    void setAfterConnect(std::function<void(Connection&)> hook) { m_afterConnect = std::move(hook); }

    bool isOpen() const;
    void connect();
    void disconnect();
    // Disconnect, set the database, connect.
    void switchDatabase(const QString& database);

    // Runs a statement that returns no rows; returns the rows affected.
    int execute(const SqlLines& lines, const SqlParams& params = {});
    // Runs a statement and reads its whole result.
    ResultSet query(const SqlLines& lines, const SqlParams& params = {});
    // Runs a statement and hands each row to `row` as it arrives, without
    // holding the result in memory. The result is read to its end before this
    // returns.
    void forEachRow(const SqlLines& lines, const std::function<void(const QSqlQuery&)>& row);

    static QString joinLines(const SqlLines& lines);

private:
    QSqlQuery run(const SqlLines& lines, const SqlParams& params);
    [[noreturn]] void fail(const QSqlError& error);
    void ensureOpen();
    // Whether an idle session still answers; false when the server dropped it.
    bool answers();

    ConnectionSettings m_settings;
    QString m_name;
    QSqlDatabase m_db;
    QElapsedTimer m_idle; // since the session's last statement
    std::function<void(const Connection&)> m_beforeConnect;
    std::function<void(Connection&)> m_afterConnect;
};

} // namespace sentinora
