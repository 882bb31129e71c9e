#pragma once

#include "HeldFile.h"
#include "system/StopGuard.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace sentinora {

// A private working folder of a job that holds shop data (the test restore's
// server): a fresh owner-only folder under `parent` whose name starts with
// `prefix`, held through a marker file inside it for as long as this object
// lives, and removed with everything in it when the object goes or the
// program is stopped by a signal. A folder left by a run that was killed is
// removed at the next start; the folder of a run still going stays.
class HeldFolder
{
public:
    HeldFolder(const QString& parent, const QString& prefix);
    ~HeldFolder();
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    // False when the folder or its marker could not be made.
    bool isValid() const { return m_marker != nullptr; }
    QString errorString() const { return m_error; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    // The folders `prefix`* of `parent` that belong to this user and that no
    // running job holds; returns their paths. A folder without its marker is
    // taken for abandoned only when it is older than a minute, since a
    // folder is made a moment before its marker.
    static QStringList removeAbandoned(const QString& parent, const QString& prefix);

    static const QString markerName;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<HeldFile> m_marker;
    StopGuard m_stop;
    QString m_error;
};

} // namespace sentinora
