#pragma once

#include "config/Settings.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace sentinora {

// The server's dump tool (mariadb-dump, or mysqldump where that is its
// name), run once per database with an argument list. Each script holds the
// database's tables with their data, views, triggers and stored procedures
// and functions; every INSERT names its columns, binary values are written in
// hexadecimal and names are quoted. Transactional tables are read in one
// transaction (a snapshot taken as the tool starts); tables without
// transactions are not held by it (DumpPass locks them while they are read).
class DumpTool
{
public:
    // Called while the dump runs with the number of the table being dumped
    // (0 before the first), once per table and again while waiting.
    using Progress = std::function<void(int tableNumber)>;

    // The first of "mariadb-dump" and "mysqldump" found in `searchPath`
    // (the system's PATH when empty); empty when neither is installed.
    static QString find(const QStringList& searchPath = {});

    // How long a dump may go without writing a byte of its script or a word
    // of progress before it counts as hung (a lock that is never released, a
    // server that stopped answering): it is then ended and the dump fails.
    static constexpr int defaultStallSeconds = 15 * 60;

    DumpTool(QString program, ConnectionSettings login, int stallSeconds = defaultStallSeconds);

    // Dumps `database` into `script`, which must not exist yet. The dump is
    // written under a temporary name beside it (owner-only) and gets its
    // final name only when the tool succeeded; on failure nothing is left.
    // With `tables`, the tool dumps those tables and views in that order
    // (routines first, view definitions last) instead of every table by
    // name. The tool ends with this process, and when `progress` throws
    // (the tool is ended, its partial script removed, the error passed on).
    // Throws Error with the tool's message.
    void dump(const QString& database, const QString& script, const Progress& progress,
              const QStringList& tables = {}) const;

    // The arguments after the option-file argument.
    static QStringList arguments(const QString& database, const QString& resultFile,
                                 const QStringList& tables = {});
    // The name the script is written under until the dump succeeded.
    static QString partialName(const QString& script);

private:
    QString m_program;
    ConnectionSettings m_login;
    int m_stallSeconds;
};

} // namespace sentinora
