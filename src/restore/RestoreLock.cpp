/*
 * Takes the restore's two file locks without waiting: the backup folder's lock and the stock
 * recalculation's lock, whose file sits in the same directory. It also lets the stock job take the
 * second lock alone and learn whether a restore holds it.
 */
#include "RestoreLock.h"

#include "backup/BackupCycle.h"
#include "backup/BackupFiles.h"
#include "config/Paths.h"
#include "core/Errors.h"

#include <QDir>
#include <QFileInfo>

namespace sentinora {

const QString RestoreLock::job = QStringLiteral("restaurar");

QString RestoreLock::stockPath(const Paths& paths)
{
    return QFileInfo(BackupLock::pathFor(backupFolder(paths)))
        .dir()
        .filePath(QStringLiteral("sentinora-estoque.lock"));
}

RestoreLock RestoreLock::take(const Paths& paths, const QDateTime& now)
{
    RestoreLock hold;
    // The folder lock is taken first, so a busy stock lock throws only after the folder was free.
    const BackupLock::Attempt folder =
        BackupLock::take(BackupLock::pathFor(backupFolder(paths)), job, {}, nullptr, now);
    if (!folder.lock)
        throw Error(backupFolderBusy(folder, {}));
    const BackupLock::Attempt stock = BackupLock::take(stockPath(paths), job, {}, nullptr, now);
    if (!stock.lock)
        throw Error(QStringLiteral("o recálculo de estoque está em andamento (") + stock.holder.describe() +
                    u')');
    hold.m_folder = folder.lock;
    hold.m_stock = stock.lock;
    return hold;
}

std::shared_ptr<BackupLock> RestoreLock::holdForStock(const Paths& paths, const QDateTime& now,
                                                      std::optional<BackupLock::Holder>& restore)
{
    // The note is cleared first, so one call's holder never survives into the next.
    restore.reset();
    try {
        BackupLock::Attempt attempt =
            BackupLock::take(stockPath(paths), QStringLiteral("estoque"), {}, nullptr, now);
        // A holder is reported only when the busy lock's job is "restaurar". A lock held by
        // another stock run returns empty with `restore` left unset.
        if (!attempt.lock && attempt.holder.job == job)
            restore = attempt.holder;
        return attempt.lock;
    } catch (const Error&) {
        // bkp.txt unreadable or the folder not writable: the backup says so
        // when it runs; the stock goes on as before there were restores.
        return {};
    }
}

} // namespace sentinora
