#pragma once

#include "backup/BackupFolder.h"
#include "backup/BackupManifest.h"
#include "backup/ManifestCheck.h"

#include <QString>
#include <QStringList>

namespace sentinora {

class BackupState;
class Progress;
struct JobContext;

// What a restore tells as it goes.
class RestoreWatcher
{
public:
    virtual ~RestoreWatcher() = default;
    // A stage begins ("Carregando o script").
    virtual void stage(const QString& text) = 0;
    // Bytes of the script the client has taken, of its size.
    virtual void loaded(qint64 done, qint64 total) = 0;
};

struct RestoreRequest
{
    QString database; // the live database the backup is of
    QString target;   // the new database; empty: database_restaurado_<yyyymmdd_hhmmss>
    bool replace = false;
    // For the hints: the command that restores this same backup again
    // (shell-quoted, with --remoto and the snapshot when it came from the
    // off-site copy), and the database's name as a word of that command.
    QString again;
    QString databaseWord;
};

struct RestoreResult
{
    QString restored;     // the database the backup went into (gone after a replace)
    QString safetyBackup; // replace: the script of the live database's backup, marked as a safety backup
    QString aside;        // replace: where the live tables went
    ManifestMatch match;
    QStringList warnings;
    // The database the backup is of was on the server before the restore.
    bool liveExisted = false;
    // References to the database in the script made to point at `restored`.
    int rewritten = 0;
};

// A backup back into the server: the script checked against its manifest
// before anything changes, loaded into a new database with the server's
// client, that database checked against the manifest; with `replace`, the
// live database backed up first and the restored tables swapped in
// (TableSwap). A failure leaves the live database as it was and removes the
// new database.
class DatabaseRestore
{
public:
    DatabaseRestore(JobContext& ctx, BackupState& state, Progress& gauge, RestoreWatcher& watcher);

    // Where the client and the archivers are looked up (the PATH when empty).
    QStringList searchPath;

    // The script of `backup`: its own, or unpacked from its archive into
    // the private folder `work`. Throws Error.
    QString scriptOf(const FolderBackup& backup, const QString& work) const;

    // Restores `script`, which `manifest` describes; both lie in a private
    // folder of the caller's (the backup folder, an unpacked archive, a copy
    // fetched from elsewhere). Throws Error saying why nothing changed.
    RestoreResult restore(const QString& script, const BackupManifest& manifest,
                          const RestoreRequest& request);

    // Why `name` cannot be a database's name; empty when it can.
    static QString nameProblem(const QString& name);
    // The start of the working names (BASE_restaurado_<stamp>,
    // BASE_anterior_<stamp>): the database's name when it is short and
    // plain; else its plain characters, cut, and a hash of the whole name,
    // so that every name a backup is made of gives valid working names.
    static QString workingBase(const QString& database);

private:
    bool exists(const QString& database) const;
    // Reads the script as it will be loaded into `target`: every database it
    // can reach, besides its own. Throws Error for a reference that cannot
    // be rewritten.
    QStringList reachedDatabases(const QString& script, const BackupManifest& manifest,
                                 const QString& database, const QString& target) const;
    // Marks the safety backup's manifest as such.
    static void markSafety(const QString& script);
    void dropQuietly(const QString& database) const;

    JobContext& m_ctx;
    BackupState& m_state;
    Progress& m_gauge;
    RestoreWatcher& m_watcher;
};

} // namespace sentinora
