/*
 * Picks which backup of a database a restore will use, either the newest good one or one named by
 * a stamp or a file name, and refuses any backup without a manifest.
 */
#include "BackupChoice.h"

#include "backup/GoodBackups.h"
#include "core/Errors.h"

#include <QFileInfo>

namespace sentinora {

// With `from` set, the backups of the database are scanned in the order the folder gives them, and
// the first one matches whose stamp string equals `from` exactly or that has a file with from's
// file name. So "/tmp/x/db_01.sql" matches through "db_01.sql".
FolderBackup BackupChoice::pick(const BackupFolder& folder, GoodBackups& good, const QString& database,
                                const QString& from)
{
    std::optional<FolderBackup> chosen;
    if (from.isEmpty()) {
        chosen = good.of(database).good;
        if (!chosen)
            throw Error(QStringLiteral("nenhum backup bom do banco ") + database + QStringLiteral(" em ") +
                        folder.path());
    } else {
        // A file is looked for by its name in the backup folder only.
        const QString name = QFileInfo(from).fileName();
        for (const FolderBackup& backup : folder.of(database)) {
            if (backup.stamp.toString(QStringLiteral("ddMMyyyy_hhmmss")) == from ||
                backup.fileNames().contains(name)) {
                chosen = backup;
                break;
            }
        }
        if (!chosen)
            throw Error(QStringLiteral("nenhum backup do banco ") + database +
                        QStringLiteral(" corresponde a ") + from + QStringLiteral(" em ") + folder.path());
    }
    // The manifest is required however the backup was chosen, including GoodBackups' pick.
    if (!chosen->manifest)
        throw Error(QStringLiteral("o backup ") + chosen->base +
                    QStringLiteral(" não tem manifesto para conferir a restauração; escolha outro com --de"));
    return *chosen;
}

} // namespace sentinora
