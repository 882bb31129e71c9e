/*
 * Wraps one named Qt MySQL connection and sends every statement through run(), which first
 * reconnects a closed session, or one that sat idle past idleCheckMs and no longer answers a ping.
 * m_idle restarts after each connect, statement and successful ping. Every error goes through
 * fail(), which throws DbError and closes the session when the connection was lost, so the next
 * statement reconnects.
 */
#include "Connection.h"

#include "core/Errors.h"

#include <QAtomicInt>
#include <QHostAddress>
#include <QSqlError>
#include <QSqlQuery>

namespace sentinora {
namespace {

QString uniqueName()
{
    // Qt keys registered connections by name; the atomic counter gives each Connection its own
    // name, even across threads.
    static QAtomicInt counter;
    return QStringLiteral("sentinora-%1").arg(counter.fetchAndAddRelaxed(1));
}

} // namespace

Connection::Connection(ConnectionSettings settings)
    : m_settings(std::move(settings)), m_name(uniqueName()),
      m_db(QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_name))
{
}

Connection::~Connection()
{
    // The handle is released before removeDatabase, because Qt warns when a connection being
    // removed is still in use.
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

bool Connection::isLocalServer(const QString& server)
{
    return server.isEmpty() || server.compare(u"localhost", Qt::CaseInsensitive) == 0 ||
           QHostAddress(server).isLoopback();
}

bool Connection::isOpen() const
{
    return m_db.isOpen();
}

void Connection::connect()
{
    if (m_db.isOpen())
        return;
    // The hook runs before the settings are applied, so it sees the server and database of this
    // attempt.
    if (m_beforeConnect)
        m_beforeConnect(*this);
    m_db.setHostName(m_settings.server);
    m_db.setPort(m_settings.port);
    m_db.setUserName(m_settings.user);
    m_db.setPassword(m_settings.password);
    m_db.setDatabaseName(m_settings.database);
    // Without the socket option the client goes to the system socket for
    // "localhost", whatever the port.
    m_db.setConnectOptions(m_settings.socket.isEmpty() ? QString()
                                                       : QStringLiteral("UNIX_SOCKET=") + m_settings.socket);
    if (!m_db.open()) {
        const QSqlError error = m_db.lastError();
        m_db.close();
        // fail never returns, so the idle timer and the after hook are reached only after a
        // successful open.
        fail(error);
    }
    m_idle.start();
    if (m_afterConnect)
        m_afterConnect(*this);
}

void Connection::disconnect()
{
    m_db.close();
}

void Connection::switchDatabase(const QString& database)
{
    disconnect();
    setDatabase(database);
    connect();
}

void Connection::ensureOpen()
{
    // Only sessions idle longer than idleCheckMs are pinged. answers() throws for any error other
    // than a lost connection.
    if (m_db.isOpen() && m_idle.isValid() && m_idle.hasExpired(m_settings.idleCheckMs) && !answers())
        m_db.close();
    if (!m_db.isOpen())
        connect();
}

bool Connection::answers()
{
    // A statement that reads and writes nothing: when it is the one that
    // finds the session gone, nothing is lost.
    QSqlQuery ping(m_db);
    if (ping.exec(QStringLiteral("DO 0"))) {
        m_idle.start();
        return true;
    }
    bool ok = false;
    // A native code that is not a number counts as not lost, and the error is thrown.
    const int code = ping.lastError().nativeErrorCode().toInt(&ok);
    if (ok && DbError::isConnectionLost(code))
        return false;
    fail(ping.lastError());
}

QString Connection::joinLines(const SqlLines& lines)
{
    return lines.join(QStringLiteral("\r\n"));
}

void Connection::fail(const QSqlError& error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    QString message = error.databaseText();
    if (message.isEmpty())
        message = error.driverText();
    DbError dbError(message, ok ? code : 0);
    if (dbError.connectionLost())
        m_db.close();
    throw dbError;
}

QSqlQuery Connection::run(const SqlLines& lines, const SqlParams& params)
{
    ensureOpen();
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    const QString sql = joinLines(lines);
    bool ok = false;
    // Without parameters the text runs unprepared. With them, each name gets its ':' prefix when
    // bound.
    if (params.isEmpty()) {
        ok = query.exec(sql);
    } else {
        if (!query.prepare(sql))
            fail(query.lastError());
        for (const auto& [name, value] : params)
            query.bindValue(u':' + name, value);
        ok = query.exec();
    }
    m_idle.start();
    if (!ok)
        fail(query.lastError());
    return query;
}

int Connection::execute(const SqlLines& lines, const SqlParams& params)
{
    QSqlQuery query = run(lines, params);
    return query.numRowsAffected();
}

ResultSet Connection::query(const SqlLines& lines, const SqlParams& params)
{
    QSqlQuery query = run(lines, params);
    ResultSet result = ResultSet::readAll(query);
    // Catches errors that surface while the rows are fetched, after run() succeeded.
    if (query.lastError().isValid())
        fail(query.lastError());
    return result;
}

void Connection::forEachRow(const SqlLines& lines, const std::function<void(const QSqlQuery&)>& row)
{
    QSqlQuery query = run(lines, {});
    while (query.next())
        row(query);
    // Reading every row can take long. Restarting the timer afterwards keeps the next statement
    // from pinging a session just used.
    m_idle.start();
    if (query.lastError().isValid())
        fail(query.lastError());
}

} // namespace sentinora
