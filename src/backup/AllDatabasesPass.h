#pragma once

#include <QDateTime>
#include <QString>

namespace sentinora {

class DatabaseList;
struct JobContext;

// The all-databases maintenance pass (the button "TODOS OS BANCOS BKP"): fixes
// missing values in the database the main connection is on, brings the
// columns of confpedidoitens up to those of pedidoitens, then, for every
// database of the server, copies the shop's document folders and the
// database's data folder into one time-stamped, owner-only folder under
// c:\bkp\bkp\, flushing the database's tables just before. Nothing outside
// the server's data folder is ever copied as a database's folder.
class AllDatabasesPass
{
public:
    AllDatabasesPass(JobContext& ctx, DatabaseList& databases);

    void run();
    // Copies folder `dirOrigem` with all its content into `dirDest`, the copy
    // owner-only; a copy error is reported and the pass goes on.
    void CopiarDirImagens(const QString& dirOrigem, const QString& dirDest);

    // The folder `name` of "c:\bkp" (`bkpDir`) in any letter case, lower case
    // first; empty when there is none.
    static QString documentFolder(const QString& bkpDir, const QString& name);

    // "yyyy_mm_dd_hhmmdd": hour, minute, then the day of the month again.
    static QString copyFolderName(const QDateTime& moment);

private:
    void fixData();
    void synchroniseColumns();
    QString dataDirectory();
    // Copies the server's folder of `database`, only from inside `dataDir`;
    // a database without one is skipped with a line in the log.
    void copyDataFolder(const QString& dataDir, const QString& database, const QString& copyFolder);

    JobContext& m_ctx;
    DatabaseList& m_databases;
};

} // namespace sentinora
