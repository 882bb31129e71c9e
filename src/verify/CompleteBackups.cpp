#include "CompleteBackups.h"

#include "core/Errors.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace sentinora {

QList<CompleteBackup> completeBackups(const QString& folder, QStringList* unreadable)
{
    const QString suffix = QStringLiteral(".manifest.json");
    QList<CompleteBackup> found;
    const QFileInfoList manifests =
        QDir(folder).entryInfoList({QStringLiteral("*_backup") + suffix}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& entry : manifests) {
        CompleteBackup backup;
        backup.manifestPath = entry.absoluteFilePath();
        try {
            backup.manifest = BackupManifest::read(backup.manifestPath);
        } catch (const Error& error) {
            if (unreadable)
                unreadable->append(error.message());
            continue;
        }
        const QString base = backup.manifestPath.chopped(suffix.size());
        if (QFileInfo(base + QStringLiteral(".sql")).isFile())
            backup.script = base + QStringLiteral(".sql");
        for (const QString& extension : {QStringLiteral(".7z"), QStringLiteral(".rar")}) {
            if (backup.archive.isEmpty() && QFileInfo(base + extension).isFile())
                backup.archive = base + extension;
        }
        if (!backup.file().isEmpty())
            found.append(backup);
    }
    std::stable_sort(found.begin(), found.end(), [](const CompleteBackup& a, const CompleteBackup& b) {
        return a.manifest.dumpStart > b.manifest.dumpStart;
    });
    return found;
}

bool isFutureStamp(const QDateTime& stamp, const QDateTime& now)
{
    return stamp > now.addDays(1);
}

std::optional<CompleteBackup> newestBackupOf(const QList<CompleteBackup>& backups, const QString& database,
                                             const QDateTime& now)
{
    for (const CompleteBackup& backup : backups) {
        if (backup.manifest.database == database && !isFutureStamp(backup.manifest.dumpStart, now))
            return backup;
    }
    return std::nullopt;
}

std::optional<CompleteBackup> futureBackupOf(const QList<CompleteBackup>& backups, const QString& database,
                                             const QDateTime& now)
{
    for (const CompleteBackup& backup : backups) {
        if (backup.manifest.database == database && isFutureStamp(backup.manifest.dumpStart, now))
            return backup;
    }
    return std::nullopt;
}

} // namespace sentinora
