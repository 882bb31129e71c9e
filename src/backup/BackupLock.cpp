#include "BackupLock.h"

#include "PrivateFiles.h"
#include "core/Errors.h"
#include "core/JobServices.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QThread>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace sentinora {
namespace {

// The passes of this process that hold or wait for a lock, by lock file.
QHash<QString, BackupLock::Holder>& ownPasses()
{
    static QHash<QString, BackupLock::Holder> passes;
    return passes;
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString programName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

QByteArray render(const BackupLock::Holder& holder)
{
    return QByteArray::number(holder.pid) + '\n' + holder.program.toUtf8() + '\n' + holder.job.toUtf8() +
           '\n' + holder.since.toString(Qt::ISODate).toUtf8() + '\n';
}

#ifdef Q_OS_UNIX
BackupLock::Holder readHolder(int fd)
{
    QByteArray text(4096, '\0');
    const ssize_t size = ::pread(fd, text.data(), text.size(), 0);
    text.truncate(size > 0 ? size : 0);
    const QList<QByteArray> lines = text.split('\n');
    BackupLock::Holder holder;
    if (lines.size() < 4)
        return holder;
    holder.pid = lines[0].toLongLong();
    holder.program = QString::fromUtf8(lines[1]);
    holder.job = QString::fromUtf8(lines[2]);
    holder.since = QDateTime::fromString(QString::fromUtf8(lines[3]), Qt::ISODate);
    return holder;
}

bool tryLock(int fd)
{
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// The lock file of `path`, open. Backups on read-only media (a copied
// folder brought to a new machine) are still restored and checked: the
// system's lock holds on a file opened for reading, and where none can be
// made beside the folder, one in the temporary folder named after the
// folder's path stands for it (every reader of that folder takes the same).
int openLockFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EROFS && errno != EACCES && errno != EPERM))
        return fd;
    fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
        return fd;
    const QString elsewhere = QDir::temp().filePath(
        QStringLiteral("sentinora-trava-") +
        QString::fromLatin1(
            QCryptographicHash::hash(QFileInfo(path).absoluteFilePath().toUtf8(), QCryptographicHash::Sha256)
                .toHex()
                .left(16)) +
        QStringLiteral(".lock"));
    return ::open(QFile::encodeName(elsewhere).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}
#endif

} // namespace

QString BackupLock::Holder::describe() const
{
    if (pid <= 0)
        return QStringLiteral("outra execução");
    QString text = job.isEmpty() ? QStringLiteral("processo %1 (%2)").arg(pid).arg(program)
                                 : QStringLiteral("processo %1 (%2, tarefa %3)").arg(pid).arg(program, job);
    if (since.isValid())
        text += QStringLiteral(" desde ") + since.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    return text;
}

BackupLock::BackupLock(QString path, int fd) : m_path(std::move(path)), m_fd(fd) {}

BackupLock::~BackupLock()
{
    ownPasses().remove(m_path);
#ifdef Q_OS_UNIX
    // The file stays: removing it would let a waiter lock a file no longer
    // reachable by name while a newcomer locks a new one. Closing lets go.
    ::close(m_fd);
#endif
}

QString BackupLock::pathFor(const QString& backupFolder)
{
    return QDir::cleanPath(backupFolder + QStringLiteral("/..")) + QStringLiteral("/sentinora-backup.lock");
}

BackupLock::Attempt BackupLock::take(const QString& path, const QString& job, std::chrono::milliseconds wait,
                                     Yield* yield, const QDateTime& now)
{
    if (const auto own = ownPasses().constFind(path); own != ownPasses().cend())
        return Attempt{nullptr, *own, false};
#ifdef Q_OS_UNIX
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir() && !makePrivateFolder(folder))
        throw Error(QStringLiteral("Não foi possível criar a pasta %1: %2").arg(folder, systemError()));
    const int fd = openLockFile(path);
    if (fd < 0)
        throw Error(QStringLiteral("Não foi possível abrir o arquivo de trava dos backups %1: %2")
                        .arg(path, systemError()));
    Holder self{QCoreApplication::applicationPid(), programName(), job, now};
    // Counted as this process's own while it waits, so that a pass started
    // inside the wait (the window breathes) does not wait in turn.
    ownPasses().insert(path, self);
    QElapsedTimer waited;
    waited.start();
    bool busy = false;
    Holder other;
    while (!tryLock(fd)) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            const QString reason = systemError();
            ownPasses().remove(path);
            ::close(fd);
            throw Error(QStringLiteral("Não foi possível travar o arquivo %1: %2").arg(path, reason));
        }
        busy = true;
        other = readHolder(fd);
        if (waited.elapsed() >= wait.count()) {
            ownPasses().remove(path);
            ::close(fd);
            return Attempt{nullptr, other, false};
        }
        if (yield)
            yield->breathe();
        QThread::msleep(yield ? 50 : 200);
    }
    self.since = now.addMSecs(waited.elapsed());
    ownPasses().insert(path, self);
    const QByteArray text = render(self);
    // Only a note for whoever finds the folder busy: the lock is the hold,
    // and a note that could not be written leaves "outra execução".
    [[maybe_unused]] const bool noted =
        ::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.constData(), size_t(text.size()), 0) == text.size();
    return Attempt{std::shared_ptr<BackupLock>(new BackupLock(path, fd)), other, busy};
#else
    Q_UNUSED(job);
    Q_UNUSED(wait);
    Q_UNUSED(yield);
    Q_UNUSED(now);
    return Attempt{std::shared_ptr<BackupLock>(new BackupLock(path, -1)), {}, false};
#endif
}

} // namespace sentinora
