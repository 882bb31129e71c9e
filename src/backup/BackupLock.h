#pragma once

#include <QDateTime>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

namespace sentinora {

class Yield;

// One pass at a time over the backup folder, across every process of the
// machine: the agent's cycle, its shutdown-hour backup, `sentinoractl backup`
// from cron and the test restore. The lock is the system's lock on an open
// file beside the folder, so it ends with its holder however the holder
// ends; the file itself only says who holds it.
//
// A held lock is shared: whoever must keep the folder for the pass after it
// returns (an archiver still packing) keeps a copy, and the lock is let go
// with the last copy.
class BackupLock
{
public:
    // Who holds the lock, as its holder wrote it down.
    struct Holder
    {
        qint64 pid = 0;
        QString program;
        QString job;
        QDateTime since;

        // "processo 1234 (sentinoractl, tarefa backup) desde 14/12/2026
        // 00:31:02", or "outra execução" when the file said nothing.
        QString describe() const;
    };

    // The outcome of an attempt.
    struct Attempt
    {
        std::shared_ptr<BackupLock> lock; // empty when not taken
        Holder holder;                    // who held it, when it was busy
        bool waited = false;              // taken after another pass let it go
    };

    ~BackupLock();
    BackupLock(const BackupLock&) = delete;
    BackupLock& operator=(const BackupLock&) = delete;

    // The lock file of the backups under `backupFolder` (as backupFolder()
    // names it): beside the folder, outside what retention and `estado` read.
    static QString pathFor(const QString& backupFolder);

    // Takes the lock for `job`. While another process holds it, waits up to
    // `wait`, letting the window breathe on `yield` (when given) between
    // tries; zero tries once. A pass of this same process that holds or waits
    // for the lock is never waited for: the wait would never end. Throws
    // Error when the lock file cannot be opened.
    static Attempt take(const QString& path, const QString& job, std::chrono::milliseconds wait, Yield* yield,
                        const QDateTime& now);

    const QString& path() const { return m_path; }

private:
    BackupLock(QString path, int fd);

    QString m_path;
    int m_fd = -1;
};

} // namespace sentinora
