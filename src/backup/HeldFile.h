#pragma once

#include "system/StopGuard.h"

#include <QFile>
#include <QString>
#include <QStringList>

namespace sentinora {

// A file the agent makes for its own use while a job runs (a script being
// dumped, the dump tool's option file): owner-only from its first moment,
// held for as long as this object lives, and removed with it. A run that is
// killed cannot remove its files; the next run finds them no longer held and
// removes them, while the files of a run still going stay untouched. A run
// stopped by a signal removes them as it ends (StopSignals).
class HeldFile
{
public:
    // Makes `path` (it must not exist, unless it was abandoned). Throws Error.
    explicit HeldFile(QString path);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    const QString& path() const { return m_path; }
    QFile& file() { return m_file; }

    // Removes the files of `folder` whose names match `nameFilter` (a
    // wildcard such as "*.part") and that no running job holds; returns
    // their paths.
    static QStringList removeAbandoned(const QString& folder, const QString& nameFilter);

private:
    QString m_path;
    StopGuard m_stop; // after the file is ours: never another run's file
    QFile m_file;
};

} // namespace sentinora
