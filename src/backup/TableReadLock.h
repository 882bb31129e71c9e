#pragma once

#include <QElapsedTimer>
#include <QStringList>
#include <chrono>

namespace sentinora {

class Connection;

// A read lock on some tables of the database `con` is connected to, held by
// that session (FLUSH TABLES … WITH READ LOCK): while it is held other
// sessions read those tables but their writes wait, so the tables stay as
// they were at one point in time. The lock is had within `wait` or not at
// all; the account needs the RELOAD and LOCK TABLES privileges.
//
// While it is held the session runs no statement on other tables, and the
// window must not breathe: a job run meanwhile on the main connection could
// wait for this very lock.
class TableReadLock
{
public:
    // Throws DbError when the lock is not had within `wait` (a statement
    // still running on those tables, another session's lock) or is refused.
    TableReadLock(Connection& con, const QStringList& tables, std::chrono::seconds wait);
    // Releases it when still held.
    ~TableReadLock();
    TableReadLock(const TableReadLock&) = delete;
    TableReadLock& operator=(const TableReadLock&) = delete;

    bool held() const { return m_held; }
    // Since the lock was asked for: how long the shop's writes have waited.
    qint64 elapsedMs() const { return m_elapsed.elapsed(); }
    // Releases the lock (once; later calls return the first answer).
    // Returns whether it was held throughout: the session that took it is
    // still the one that releases it. Never throws.
    bool release();
    // From the request to the release: how long the shop's writes waited.
    qint64 pausedMs() const { return m_pausedMs; }

private:
    Connection& m_con;
    QElapsedTimer m_elapsed;
    qint64 m_session = 0; // CONNECTION_ID() of the session holding the lock
    bool m_held = false;
    bool m_whole = false;
    qint64 m_pausedMs = 0;
};

} // namespace sentinora
