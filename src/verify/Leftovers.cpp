#include "Leftovers.h"

#include "ThrowawayServer.h"
#include "backup/Archiver.h"
#include "backup/BackupFiles.h"
#include "backup/BackupLock.h"
#include "backup/ClientOptionFile.h"
#include "backup/HeldFile.h"
#include "backup/HeldFolder.h"
#include "core/ActivityLog.h"
#include "core/Errors.h"

#include <QFileInfo>

namespace sentinora {

QString restoreWorkParent(const Paths& paths)
{
    return QFileInfo(BackupLock::pathFor(backupFolder(paths))).absolutePath();
}

QString restoreWorkPrefix()
{
    return QStringLiteral("sentinora-restauracao-");
}

void removeLeftovers(const Paths& paths, ActivityLog& log)
{
    const QString removedFile = QStringLiteral("Apagado arquivo incompleto: ");
    for (const QString& path : ClientOptionFile::removeAbandoned())
        log.append(removedFile + path);
    try {
        const QString folder = backupFolder(paths);
        for (const QString& path : HeldFile::removeAbandoned(folder, QStringLiteral("*.part")))
            log.append(removedFile + path);
        // An unfinished archive has no hold of its own: it is a killed run's
        // only while no pass of another process holds the backup folder.
        if (QFileInfo(folder).isDir()) {
            const BackupLock::Attempt hold =
                BackupLock::take(BackupLock::pathFor(folder), QStringLiteral("limpeza"), {}, nullptr,
                                 QDateTime::currentDateTime());
            // No archiver of this process has started yet: every one is abandoned.
            if (hold.lock) {
                for (const QString& path : Archiver().removeAbandoned(folder))
                    log.append(removedFile + path);
            }
        }
        for (const QString& path : HeldFolder::removeAbandoned(restoreWorkParent(paths), restoreWorkPrefix()))
            log.append(QStringLiteral("Apagada pasta de restauração abandonada: ") + path);
    } catch (const Error&) {
        // bkp.txt unreadable, or no lock file here: the backup reports it
        // when it runs.
    }
    for (const QString& path : ThrowawayServer::removeAbandoned())
        log.append(QStringLiteral("Apagada pasta de verificação abandonada: ") + path);
}

} // namespace sentinora
