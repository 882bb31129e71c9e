#pragma once

#include "backup/BackupLock.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

namespace sentinora {

class Paths;

// What a restore holds while it runs: the backup folder's lock, which the
// backup and the test restore honour (they wait for it), and the stock
// recalculation's lock beside it, which the stock job holds while it runs
// and skips its run when a restore has it. The stock job keeps a lock of its
// own, not the folder's, so that it still runs beside a backup.
class RestoreLock
{
public:
    // The restore's name in the locks' notes ("tarefa restaurar").
    static const QString job;

    // The stock recalculation's lock file, beside the backup folder's.
    static QString stockPath(const Paths& paths);

    // Takes both locks without waiting. Throws Error saying who holds the
    // one that is busy ("a pasta de backups está em uso (...)").
    static RestoreLock take(const Paths& paths, const QDateTime& now);

    // For the stock job: holds its lock for as long as the result lives.
    // Empty when a restore holds it, with the restore's note in `restore`;
    // a lock that cannot be taken for any other reason (another stock run,
    // no backup folder) does not keep the stock job from running.
    static std::shared_ptr<BackupLock> holdForStock(const Paths& paths, const QDateTime& now,
                                                    std::optional<BackupLock::Holder>& restore);

    // The backup folder's lock: the safety backup's archiver keeps a copy.
    const std::shared_ptr<BackupLock>& folder() const { return m_folder; }

private:
    std::shared_ptr<BackupLock> m_folder;
    std::shared_ptr<BackupLock> m_stock;
};

} // namespace sentinora
