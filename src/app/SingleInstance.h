#pragma once

#include <QLockFile>
#include <QString>

namespace sentinora {

// One copy of the agent per user session: a lock file in the user's runtime
// folder, held for the life of the process. A copy that died leaves a lock
// that the next start takes over (the lock names a process that is gone).
class SingleInstance
{
public:
    explicit SingleInstance(const QString& lockFile = defaultLockFile());

    // The user's runtime folder (XDG_RUNTIME_DIR) holds the lock.
    static QString defaultLockFile();
    // What a second copy shows before it ends.
    static QString alreadyRunningMessage();

    // False only when another live copy holds the lock. A runtime folder
    // where no lock can be made at all does not stop the agent: it cannot
    // tell whether a copy runs, and saying so would be untrue.
    bool tryAcquire();

private:
    QLockFile m_lock;
};

} // namespace sentinora
