/*
 * Creates backup folders and narrows existing ones to owner-only access, using Qt's file calls and
 * a final POSIX stat and chmod, which can keep the set-group-ID bit.
 */
#include "PrivateFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace sentinora {
namespace {

constexpr QFile::Permissions folderOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions fileOnly = QFile::ReadOwner | QFile::WriteOwner;

} // namespace

bool makePrivateFolder(const QString& path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    QString made;
    for (const QString& part : clean.split(u'/')) {
        // Splitting an absolute path gives an empty first part, which becomes the root "/", so for
        // "/a/b" the prefixes built are "/", "/a/" and "/a/b/".
        made += part.isEmpty() && made.isEmpty() ? QStringLiteral("/") : part + u'/';
        if (part.isEmpty() || QFileInfo(made).isDir())
            continue;
        // mkdir applies the permissions as it creates: no moment open to others.
        if (!QDir().mkdir(made, folderOnly))
            return false;
    }
    struct stat info
    {
    };
    const QByteArray name = QFile::encodeName(clean);
    if (::stat(name.constData(), &info) != 0)
        return false;
    const mode_t listedByGroup = S_ISGID | S_IRGRP | S_IXGRP;
    // A folder with the set-group-ID bit ends up as 02750 and any other as 0700; chmod runs only
    // when the mode bits differ.
    const mode_t wanted = S_IRWXU | ((info.st_mode & S_ISGID) ? listedByGroup : 0);
    return (info.st_mode & 07777) == wanted || ::chmod(name.constData(), wanted) == 0;
}

bool restrictToOwner(const QString& path)
{
    bool all = QFile::setPermissions(path, QFileInfo(path).isDir() ? folderOnly : fileOnly);
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // Links are skipped, so the permissions of their targets, which may lie outside path, are
        // never changed.
        if (info.isSymLink())
            continue;
        // The call comes before && all, so every entry is still tried after a failure.
        all = QFile::setPermissions(info.filePath(), info.isDir() ? folderOnly : fileOnly) && all;
    }
    return all;
}

} // namespace sentinora
