#pragma once

#include "backup/BackupManifest.h"

#include <QList>
#include <QString>
#include <optional>

namespace sentinora {

// A backup found on disk whose dump was complete: it has a manifest, and
// its script or its archive (or both) are still there.
struct CompleteBackup
{
    BackupManifest manifest;
    QString manifestPath;
    QString script;  // empty when gone
    QString archive; // empty when there is none

    // The script when it is there, else the archive.
    const QString& file() const { return script.isEmpty() ? archive : script; }
};

// Every complete backup in `folder`, newest dump first. Manifests that
// cannot be read are skipped and named in `unreadable`.
QList<CompleteBackup> completeBackups(const QString& folder, QStringList* unreadable = nullptr);

// Whether a backup stamped `stamp` was made while the clock ran ahead:
// more than a day past `now`. Such a backup is never taken as the newest,
// or every check until that day would find its database fresh.
bool isFutureStamp(const QDateTime& stamp, const QDateTime& now);

// The newest of `backups` for `database` whose dump did not start in the
// future (isFutureStamp).
std::optional<CompleteBackup> newestBackupOf(const QList<CompleteBackup>& backups, const QString& database,
                                             const QDateTime& now);
// The newest of `backups` for `database` whose dump started in the future.
std::optional<CompleteBackup> futureBackupOf(const QList<CompleteBackup>& backups, const QString& database,
                                             const QDateTime& now);

} // namespace sentinora
