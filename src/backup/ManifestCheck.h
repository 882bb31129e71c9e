#pragma once

#include "BackupManifest.h"

#include <QString>
#include <QStringList>

namespace sentinora {

class Connection;

// What a restored database holds against what its backup's manifest says.
struct ManifestMatch
{
    int tables = 0;      // tables of the manifest found
    qint64 rows = 0;     // rows in them
    QStringList reasons; // what differs; empty when nothing does

    bool matches() const { return reasons.isEmpty(); }
};

// Checks a backup against its manifest, before a restore (the script) and
// after it (the database the script was loaded into): every table, view,
// routine and trigger of the manifest is there, and each table holds
// exactly the manifest's row count. The test restore and `restaurar` both
// judge a restore by it.
class ManifestCheck
{
public:
    // The script read back: its size and SHA-256 and what it creates.
    static QStringList script(const ScriptReading& reading, const BackupManifest& manifest);
    // `database` on the server `db` is connected to.
    static ManifestMatch database(Connection& db, const QString& database, const BackupManifest& manifest);

    // `name` between backquotes, the ones inside doubled.
    static QString quoteName(const QString& name);
};

} // namespace sentinora
