#pragma once

#include "Archiver.h"
#include "BackupLock.h"

#include <QDateTime>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>

namespace sentinora {

class ActivityLog;
class Reporter;

// What the backups keep for the life of the process, owned by the window's
// controller or the sentinoractl session and handed to every cycle: the dump
// list, the archivers with their results, and where the path of the script
// being written is shown.
class BackupState
{
public:
    // A failed archiver is reported on `log` when it ends, and recorded on
    // `failures` when given.
    explicit BackupState(ActivityLog& log, Reporter* failures = nullptr);

    // memArquivo: the path of every script the dump pass wrote or meant to
    // write since the process started, in order. Never emptied.
    QStringList memArquivo;

    // edtCaminho: shows the path of the script being written.
    std::function<void(const QString& path)> showPath;

    // Where the dump tool and the archiver are looked up (the system's PATH
    // when empty).
    QStringList dumpToolSearchPath;
    QStringList archiverSearchPath;

    // The job the backup folder's lock names for this process's cycles
    // (set by the job catalogue; empty: none named).
    QString passName;
    // The pass runs at the shutdown hour: what follows it (the off-site
    // copy) must not hold the machine's shutdown up for long.
    bool beforeShutdown = false;
    // How long a cycle waits for the backup folder while another pass holds
    // it; zero: it gives up at once.
    std::chrono::milliseconds lockWait = defaultLockWait;
    static constexpr std::chrono::milliseconds defaultLockWait = std::chrono::hours(1);

    // A database with MyISAM tables is copied at one point in time under a
    // read lock on those tables, during which the shop's sales wait. The
    // lock is asked for at most `tableLockWait` and held at most
    // `tableLockHold`; past either the database is dumped without it, as a
    // copy that is not consistent.
    std::chrono::seconds tableLockWait = std::chrono::seconds(5);
    std::chrono::milliseconds tableLockHold = std::chrono::seconds(60);

    // The lock of the backup folder while a cycle holds it; the archivers
    // the cycle starts keep it until they end.
    std::shared_ptr<BackupLock> folderLock;
    // The lock of the last cycle, for as long as its archivers keep it.
    std::weak_ptr<BackupLock> archiverLock;
    // Set when the cycle waited for another pass: that pass's start. The
    // databases it backed up since are not dumped again.
    QDateTime otherPassSince;

    Archiver& archiver() { return m_archiver; }
    const Archiver& archiver() const { return m_archiver; }

private:
    Archiver m_archiver;
};

} // namespace sentinora
