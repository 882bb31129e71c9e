#include "DatabaseWalk.h"

#include "Connection.h"
#include "core/ActivityLog.h"

namespace sentinora {

DatabaseList::DatabaseList(const Connection& main) : m_main(main) {}

DatabaseList::~DatabaseList() = default;

QStringList DatabaseList::read()
{
    ConnectionSettings wanted = m_main.settings();
    // Listing needs no database; connecting to none keeps the list readable
    // while the main connection's database is missing.
    wanted.database.clear();
    const ConnectionSettings* current = m_connection ? &m_connection->settings() : nullptr;
    if (!current || current->password != wanted.password || current->user != wanted.user ||
        current->server != wanted.server || current->port != wanted.port || current->socket != wanted.socket)
        m_connection = std::make_unique<Connection>(wanted);

    const ResultSet rows = m_connection->query({QStringLiteral("show databases")});
    QStringList names;
    for (int i = 0; i < rows.rowCount(); ++i)
        names.append(rows.value(i, 0).toString());
    return names;
}

namespace {

// Puts the main connection back on its database when a walk ends.
class RestoreDatabase
{
public:
    explicit RestoreDatabase(Connection& main)
        : m_main(main), m_database(main.database()), m_wasOpen(main.isOpen())
    {
    }
    void restore()
    {
        m_done = true;
        if (m_main.isOpen() && m_main.database() == m_database)
            return;
        if (m_wasOpen) {
            m_main.switchDatabase(m_database);
        } else {
            m_main.disconnect();
            m_main.setDatabase(m_database);
        }
    }
    ~RestoreDatabase()
    {
        if (m_done)
            return;
        try {
            restore();
        } catch (...) {
            // The walk's own error is the one the caller sees; the next
            // statement connects to the restored database implicitly.
            m_main.disconnect();
            m_main.setDatabase(m_database);
        }
    }

private:
    Connection& m_main;
    QString m_database;
    bool m_wasOpen;
    bool m_done = false;
};

} // namespace

void walkDatabases(Connection& main, DatabaseList& list, ActivityLog& log,
                   const std::function<void(const QString& database)>& work)
{
    RestoreDatabase restore(main);
    const QStringList databases = list.read();
    for (const QString& database : databases) {
        log.append(database);
        main.switchDatabase(database);
        work(database);
    }
    restore.restore();
}

} // namespace sentinora
