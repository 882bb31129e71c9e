#pragma once

#include <QString>
#include <QStringList>

class QProcess;

namespace sentinora {

// What the jobs of this process have under way that a stop by a signal
// (SIGTERM, SIGINT) must take with it: child programs to end and files or
// folders to remove. A job adds an entry when it makes the thing and removes
// the entry when it is done with it (the file removed or renamed, the child
// ended); StopSignals empties the list when the signal comes. Any thread may
// call it. StopGuard holds an entry for the life of a scope or an object.
//
//     const StopGuard temporary = StopGuard::file(path); // removed if stopped
//     StopRegistry::Id id = StopRegistry::addFile(path); ... StopRegistry::remove(id);
class StopRegistry
{
public:
    using Id = quint64; // 0 is no entry

    // A file to remove if the program is stopped.
    static Id addFile(const QString& path);
    // A folder to remove, with everything in it, if the program is stopped.
    static Id addFolder(const QString& path);
    // A child of this process to end (SIGTERM, then SIGKILL) before the files
    // and folders go, so that none of them is written to while it is removed.
    // `name` is for the log line.
    static Id addChild(qint64 pid, const QString& name);
    // The entry is no longer needed; 0 and unknown ids are ignored.
    static void remove(Id id);
    // Adds `process` as a child once it has started, and removes it when it
    // has ended or goes. Call before starting it.
    static void watch(QProcess& process);

    // For the stop only: ends the children (SIGTERM, up to `graceMs` for
    // them to go, then SIGKILL), removes the folders and files, and returns
    // what was done, one item each ("interrompido 7zz (pid 12)", "apagado
    // /x"). The registry stays locked for good: a job that goes on meanwhile
    // waits at its next entry until the process has ended.
    static QStringList stopAll(int graceMs);
};

} // namespace sentinora
