/*
 * Makes a folder fail writes as a full disk would. It either mounts a 256 KiB tmpfs on the folder
 * or, when the mount is refused, drops this process's file-size limit to zero. The constructor
 * picks the way, fill applies it, makeRoom undoes it, and the destructor calls makeRoom before a
 * lazy unmount.
 */
#include "FullDisk.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>

namespace sentinora::test {
namespace {

const char fillerName[] = "/enchimento";

} // namespace

FullDisk::FullDisk(QString folder) : m_folder(std::move(folder))
{
    if (::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", 0, "size=256k,mode=0700") == 0) {
        m_mounted = true;
        return;
    }
    // No mount here (a container without the privilege): a limit of 0 bytes.
    const QString refused = QString::fromLocal8Bit(std::strerror(errno));
    // The current limits are saved so makeRoom can put them back; m_problem is set only when
    // neither way is open.
    if (::getrlimit(RLIMIT_FSIZE, &m_limit) != 0)
        m_problem = QStringLiteral("mount refused (") + refused + QStringLiteral("), no file-size limit");
}

FullDisk::~FullDisk()
{
    makeRoom();
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

void FullDisk::fill()
{
    if (m_mounted) {
        QFile filler(m_folder + QLatin1String(fillerName));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        const QByteArray block(4096, 'x');
        // Writes 4096-byte blocks until one is short or a flush fails, which is where the tmpfs
        // runs out.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        return;
    }
    // Without ignoring SIGXFSZ, a write past the limit would kill the test process instead of
    // failing.
    m_xfsz = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = m_limit;
    // Only the soft limit drops to zero; the hard one stays, so makeRoom may raise it again.
    none.rlim_cur = 0;
    m_limited = ::setrlimit(RLIMIT_FSIZE, &none) == 0;
}

QString FullDisk::reason() const
{
    return QString::fromLocal8Bit(std::strerror(m_mounted ? ENOSPC : EFBIG));
}

void FullDisk::makeRoom()
{
    if (m_mounted)
        QFile::remove(m_folder + QLatin1String(fillerName));
    if (m_limited) {
        ::setrlimit(RLIMIT_FSIZE, &m_limit);
        std::signal(SIGXFSZ, m_xfsz);
        m_limited = false;
    }
}

} // namespace sentinora::test
