/*
 * Supplies a runtime folder when XDG_RUNTIME_DIR is unset, by making <tmp>/runtime-<user>
 * owner-only and exporting it before Qt reads it.
 */
#include "RuntimeFolder.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sentinora {
namespace {

#ifdef Q_OS_UNIX
QString userName()
{
    const uid_t uid = geteuid();
    if (const passwd* entry = getpwuid(uid))
        return QString::fromLocal8Bit(entry->pw_name);
    // With no passwd entry, the numeric uid names the folder.
    return QString::number(uid);
}

// Makes `path` a folder of this user's alone: created 0700, or an existing
// one (not a link) owned by this user and put back to 0700.
bool makeOwnerOnly(const QByteArray& path)
{
    if (mkdir(path.constData(), S_IRWXU) == 0)
        return true;
    if (errno != EEXIST)
        return false;
    // O_NOFOLLOW fails on a link and O_DIRECTORY on a non-folder; fstat and fchmod then act on
    // exactly the folder that was opened.
    const int fd = open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info = {};
    const bool ours = fstat(fd, &info) == 0 && info.st_uid == geteuid() &&
                      ((info.st_mode & 07777) == S_IRWXU || fchmod(fd, S_IRWXU) == 0);
    close(fd);
    return ours;
}
#endif

} // namespace

QString RuntimeFolder::ensure()
{
    const QString current = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!current.isEmpty())
        return current;
#ifdef Q_OS_UNIX
    const QString folder = QDir::tempPath() + QStringLiteral("/runtime-") + userName();
    const QByteArray path = QFile::encodeName(folder);
    if (!makeOwnerOnly(path))
        return {};
    qputenv("XDG_RUNTIME_DIR", path);
    return folder;
#else
    return {};
#endif
}

} // namespace sentinora
