#include "SingleInstance.h"

#include <QDir>
#include <QStandardPaths>

namespace sentinora {

SingleInstance::SingleInstance(const QString& lockFile) : m_lock(lockFile)
{
    // Never take a lock over by its age: only when its process is gone.
    m_lock.setStaleLockTime(0);
}

QString SingleInstance::defaultLockFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        .filePath(QStringLiteral("sentinora.lock"));
}

QString SingleInstance::alreadyRunningMessage()
{
    return QStringLiteral("Este programa já está aberto.") + u'\r' +
           QStringLiteral("Não posso permitir mais de uma instância aberta.");
}

bool SingleInstance::tryAcquire()
{
    return m_lock.tryLock(0) || m_lock.error() != QLockFile::LockFailedError;
}

} // namespace sentinora
