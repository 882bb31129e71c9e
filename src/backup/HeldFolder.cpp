/*
 * Makes an owner-only temporary folder under a parent, holding a marker file that is held while
 * this object lives. It also removes folders with the prefix left by runs that ended without
 * cleaning up. The constructor keeps failures in m_error instead of throwing.
 */
#include "HeldFolder.h"

#include "core/Errors.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace sentinora {
namespace {

constexpr qint64 markerlessAgeSecs = 60;

bool ours(const QFileInfo& info)
{
#ifdef Q_OS_UNIX
    // Folders owned by other accounts under the parent are left alone.
    return info.ownerId() == ::geteuid();
#else
    Q_UNUSED(info);
    return true;
#endif
}

} // namespace

const QString HeldFolder::markerName = QStringLiteral("em-uso");

HeldFolder::HeldFolder(const QString& parent, const QString& prefix)
    : m_dir(QDir(parent).filePath(prefix + QStringLiteral("XXXXXX")))
{
    // QTemporaryDir makes its folder owner-only.
    if (!m_dir.isValid()) {
        m_error = m_dir.errorString();
        return;
    }
    m_stop = StopGuard::folder(m_dir.path());
    try {
        m_marker = std::make_unique<HeldFile>(m_dir.filePath(markerName));
    } catch (const Error& error) {
        m_error = error.message();
    }
}

HeldFolder::~HeldFolder()
{
    // Removed while still held, so that no other run's start takes it for
    // abandoned in between.
    m_dir.remove();
}

QStringList HeldFolder::removeAbandoned(const QString& parent, const QString& prefix)
{
    QStringList removed;
    const QDir dir(parent);
    const QFileInfoList candidates = dir.entryInfoList({prefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot |
                                                                            QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo& info : candidates) {
        if (!ours(info))
            continue;
        const QString folder = info.absoluteFilePath();
        // A marker that no running job holds is removed, and that marks its folder as abandoned.
        const bool abandoned = !HeldFile::removeAbandoned(folder, markerName).isEmpty();
        // A folder whose marker is still held is kept. A folder with no marker is kept until it is
        // at least 60 s old, since a run may not have made its marker yet; a folder modified 30 s
        // ago stays.
        if (!abandoned && (QFileInfo::exists(QDir(folder).filePath(markerName)) ||
                           info.lastModified().secsTo(QDateTime::currentDateTime()) < markerlessAgeSecs))
            continue;
        if (QDir(folder).removeRecursively())
            removed.append(folder);
    }
    return removed;
}

} // namespace sentinora
