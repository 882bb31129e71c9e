#include "Leftovers.h"

#include "ThrowawayServer.h"
#include "backup/BackupFiles.h"
#include "backup/ClientOptionFile.h"
#include "backup/HeldFile.h"
#include "core/ActivityLog.h"
#include "core/Errors.h"

namespace sentinora {

void removeLeftovers(const Paths& paths, ActivityLog& log)
{
    const QString removedFile = QStringLiteral("Apagado arquivo incompleto: ");
    for (const QString& path : ClientOptionFile::removeAbandoned())
        log.append(removedFile + path);
    try {
        for (const QString& path : HeldFile::removeAbandoned(backupFolder(paths), QStringLiteral("*.part")))
            log.append(removedFile + path);
    } catch (const Error&) {
        // bkp.txt unreadable: the backup reports it when it runs.
    }
    for (const QString& path : ThrowawayServer::removeAbandoned())
        log.append(QStringLiteral("Apagada pasta de verificação abandonada: ") + path);
}

} // namespace sentinora
