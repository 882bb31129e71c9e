/*
 * Returns the first backup in the folder's list for the database that has both a manifest and a
 * file, or nothing when none has both.
 */
#include "CompleteBackups.h"

namespace sentinora {

std::optional<CompleteBackup> newestBackupOf(const BackupFolder& folder, const QString& database)
{
    for (const FolderBackup& backup : folder.of(database)) {
        if (backup.manifest && !backup.file().isEmpty())
            return CompleteBackup{*backup.manifest, backup.manifestPath, backup.script, backup.archive};
    }
    return std::nullopt;
}

} // namespace sentinora
