#pragma once

#include "Archiver.h"

#include <QStringList>
#include <functional>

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

    Archiver& archiver() { return m_archiver; }
    const Archiver& archiver() const { return m_archiver; }

private:
    Archiver m_archiver;
};

} // namespace sentinora
