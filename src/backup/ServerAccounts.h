#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace sentinora {

class Connection;

// The server's accounts and their grants, kept by each backup pass as a
// script of their own: the "mysql" database itself is never dumped, since
// loaded whole it would overwrite a new server's own accounts. The script
// goes by the backup names of "mysql" (N_ddmmyyyy_hhmmss_backup.sql with
// its manifest, owner-only), so that the retention, `backups` and the
// off-site copy treat it as one more backup.
//
// One block per account: a line "-- conta {json}" naming it, then
// CREATE USER IF NOT EXISTS (CREATE ROLE IF NOT EXISTS for a role) and its
// GRANT and SET DEFAULT ROLE statements, one statement per line, roles
// first. Password hashes are in it, never a password.
class ServerAccounts
{
public:
    // The database name the accounts' backups go under.
    static const QString backupName;

    // The script, read from the server through `con`. Throws DbError when
    // the account may not read the accounts.
    static QByteArray script(Connection& con, const QDateTime& now);

    // Writes the script into the backup folder under `root` (backupRoot)
    // as the backup of backupName stamped `now`, with its manifest, both
    // owner-only. Returns the script's path. Throws Error.
    static QString backUp(Connection& con, const QString& root, const QDateTime& now);

    // What load() did, by account ('user'@'host').
    struct Loaded
    {
        QStringList created; // were missing: created with their grants
        QStringList kept;    // were there: left as they are
        QStringList skipped; // root's, not asked for
    };
    // Creates the accounts of `script` that the server lacks, with their
    // grants. An account the server has is left alone (its password and
    // grants stay the server's), and root@* is skipped unless
    // `includeRoot`. Throws Error for a line that is none of the script's
    // own forms (nothing is run then), or with the server's message for a
    // statement it refuses.
    static Loaded load(Connection& con, const QByteArray& script, bool includeRoot);
};

} // namespace sentinora
