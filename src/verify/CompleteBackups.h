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

// The newest of `backups` for `database`.
std::optional<CompleteBackup> newestBackupOf(const QList<CompleteBackup>& backups, const QString& database);

} // namespace sentinora
