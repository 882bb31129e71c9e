#include "TableReadLock.h"

#include "ManifestCheck.h"
#include "core/Errors.h"
#include "db/Connection.h"

namespace sentinora {
namespace {

qint64 sessionId(Connection& con)
{
    return con.query({QStringLiteral("SELECT CONNECTION_ID()")}).value(0, 0).toLongLong();
}

// The session goes back to the server's own limit for what it runs later.
void resetWait(Connection& con)
{
    try {
        con.execute({QStringLiteral("SET SESSION lock_wait_timeout = DEFAULT")});
    } catch (const Error&) {
    }
}

} // namespace

TableReadLock::TableReadLock(Connection& con, const QStringList& tables, std::chrono::seconds wait)
    : m_con(con)
{
    QStringList names;
    for (const QString& table : tables)
        names.append(ManifestCheck::quoteName(table));
    m_session = sessionId(con);
    // The writes that come while the lock is asked for wait behind it too:
    // the wait is short, and the backup goes on without the lock after it.
    con.execute({QStringLiteral("SET SESSION lock_wait_timeout = %1").arg(qint64(wait.count()))});
    m_elapsed.start();
    try {
        // Not LOCK TABLES … READ: under it a sale's UPDATE waits for the
        // MyISAM table lock, and the dump tool's next read of that table
        // waits behind the UPDATE, for as long as the lock is held. Here the
        // writes wait for the metadata lock instead, which reads pass.
        con.execute({QStringLiteral("FLUSH TABLES ") + names.join(QStringLiteral(", ")) +
                     QStringLiteral(" WITH READ LOCK")});
    } catch (const Error&) {
        resetWait(con);
        throw;
    }
    m_held = true;
}

TableReadLock::~TableReadLock()
{
    release();
}

bool TableReadLock::release()
{
    if (!m_held)
        return m_whole;
    m_held = false;
    // A session that was lost and connected again had its lock released
    // by the server when it went: the tables were not held throughout.
    try {
        m_whole = sessionId(m_con) == m_session;
        m_con.execute({QStringLiteral("UNLOCK TABLES")});
    } catch (const Error&) {
        // Whatever the session holds goes with it.
        m_con.disconnect();
        m_whole = false;
    }
    m_pausedMs = m_elapsed.elapsed();
    resetWait(m_con);
    return m_whole;
}

} // namespace sentinora
