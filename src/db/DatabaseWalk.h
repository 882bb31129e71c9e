#pragma once

#include <QStringList>
#include <functional>
#include <memory>

namespace sentinora {

class ActivityLog;
class Connection;

// The server's list of databases (including its own schemas), read afresh on
// each call on a connection of its own. That connection uses the credentials
// that currently work on the main connection, fallback password included.
class DatabaseList
{
public:
    explicit DatabaseList(const Connection& main);
    ~DatabaseList();

    QStringList read();

private:
    const Connection& m_main;
    std::unique_ptr<Connection> m_connection;
};

// Moves the main connection through every database the server lists, in the
// server's order: logs the name, switches the main connection to it (its
// connect hooks run) and does `work` there. An error ends the walk and goes
// up to the caller. However the walk ends, the main connection goes back to
// the database it was on before, so later jobs and a job the walk interrupted
// keep working in their own database.
void walkDatabases(Connection& main, DatabaseList& list, ActivityLog& log,
                   const std::function<void(const QString& database)>& work);

} // namespace sentinora
