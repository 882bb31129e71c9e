#pragma once

#include "backup/BackupFolder.h"
#include "backup/BackupManifest.h"

#include <QList>
#include <QString>
#include <optional>

namespace sentinora {

// A backup of the folder that the test restore can check: it has a
// manifest (what the restored database must hold), and its script or its
// archive (or both) are still there.
struct CompleteBackup
{
    BackupManifest manifest;
    QString manifestPath;
    QString script;  // empty when gone
    QString archive; // empty when there is none

    // The script when it is there, else the archive.
    const QString& file() const { return script.isEmpty() ? archive : script; }
};

// The newest backup of `database` in `folder` that has a manifest and
// whose dump did not start in the future (isFutureStamp).
std::optional<CompleteBackup> newestBackupOf(const BackupFolder& folder, const QString& database);

} // namespace sentinora
