#pragma once

#include "backup/BackupFolder.h"

#include <QString>

namespace sentinora {

class GoodBackups;

// Which backup `restaurar` restores: the newest good backup of a database
// (GoodBackups), or the one named by its stamp (ddmmyyyy_hhmmss) or by one
// of its files. Only backups with a manifest: the manifest is what the
// restore is checked against.
class BackupChoice
{
public:
    // Throws Error saying why no backup fits.
    static FolderBackup pick(const BackupFolder& folder, GoodBackups& good, const QString& database,
                             const QString& from);
};

} // namespace sentinora
