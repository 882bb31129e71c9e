/*
 * Runs at start-up when stateFileDamage reports the state file damaged. The damaged file is set
 * aside, and each database's first-seen date is rebuilt from its oldest backup in the backup
 * folder. Each outcome adds one failure line to the activity log.
 */
#include "StateRepair.h"

#include "backup/BackupFiles.h"
#include "backup/BackupFolder.h"
#include "config/Paths.h"
#include "core/ActivityLog.h"
#include "core/Errors.h"
#include "core/FirstSeen.h"
#include "core/StateSection.h"

#include <QHash>

namespace sentinora {

QString repairStateFile(const Paths& paths, const QDateTime& now, ActivityLog& log)
{
    const QString stateFile = paths.stateFile();
    const QString damage = stateFileDamage(stateFile);
    // A sound or missing file leaves the log untouched and returns empty.
    if (damage.isEmpty())
        return {};
    QString kept;
    try {
        // If the file cannot be set aside, nothing is rebuilt and the empty return says no copy
        // was kept.
        kept = setAsideDamagedState(stateFile, now);
    } catch (const Error& error) {
        // Written over by the first update then, which tries again.
        log.appendFailure(
            QStringLiteral("Arquivo de estado danificado (%1): %2").arg(damage, error.message()));
        return {};
    }
    QString rebuilt;
    try {
        const BackupFolder folder(backupFolder(paths), now);
        QHash<QString, QDateTime> oldest;
        for (const QString& database : folder.databases()) {
            // Backups come newest first, so last() gives the oldest; a database with no backups
            // gets no entry.
            const QList<FolderBackup> backups = folder.of(database); // newest first
            if (!backups.isEmpty())
                oldest.insert(database, backups.last().start());
        }
        FirstSeen::restore(stateFile, oldest);
        rebuilt = QStringLiteral("datas de observação de %1 banco(s) refeitas pelos backups em %2")
                      .arg(oldest.size())
                      .arg(folder.path());
    } catch (const Error& error) {
        // A rebuild failure is only folded into the log line; the copy kept aside is still
        // returned.
        rebuilt = QStringLiteral("datas de observação não refeitas: ") + error.message();
    }
    log.appendFailure(
        QStringLiteral("Arquivo de estado danificado (%1): guardado como %2; %3").arg(damage, kept, rebuilt));
    return kept;
}

} // namespace sentinora
