#include "HeldFile.h"

#include "core/Errors.h"

#include <QDir>

#ifdef Q_OS_UNIX
#include <sys/file.h>
#endif

namespace sentinora {
namespace {

// The hold is an advisory lock on the open file: the system drops it when
// the process ends, however it ends. Elsewhere an open file cannot be
// deleted, which serves the same end.
bool hold(QFile& file)
{
#ifdef Q_OS_UNIX
    return ::flock(file.handle(), LOCK_EX | LOCK_NB) == 0;
#else
    Q_UNUSED(file);
    return true;
#endif
}

bool removeIfAbandoned(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QFile::remove(path);
    if (!hold(file))
        return false; // a running job holds it
    return QFile::remove(path);
}

} // namespace

HeldFile::HeldFile(QString path) : m_path(std::move(path)), m_file(m_path)
{
    constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    bool made = m_file.open(QIODevice::ReadWrite | QIODevice::NewOnly, ownerOnly);
    if (!made && QFile::exists(m_path) && removeIfAbandoned(m_path))
        made = m_file.open(QIODevice::ReadWrite | QIODevice::NewOnly, ownerOnly);
    if (!made)
        throw Error(QFile::exists(m_path) ? QStringLiteral("O arquivo ") + m_path +
                                                QStringLiteral(" está em uso por outra execução")
                                          : QStringLiteral("Não foi possível criar o arquivo ") + m_path +
                                                QStringLiteral(": ") + m_file.errorString());
    if (!hold(m_file)) {
        m_file.close();
        QFile::remove(m_path);
        throw Error(QStringLiteral("Não foi possível reservar o arquivo ") + m_path);
    }
    m_stop = StopGuard::file(m_path);
}

HeldFile::~HeldFile()
{
    // Removed while still held, so that no other run takes it for abandoned
    // in between. A file renamed to its final name meanwhile is not here.
    QFile::remove(m_path);
    m_file.close();
}

QStringList HeldFile::removeAbandoned(const QString& folder, const QString& nameFilter)
{
    QStringList removed;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({nameFilter}, QDir::Files | QDir::Hidden | QDir::System)) {
        const QString path = dir.filePath(name);
        if (removeIfAbandoned(path))
            removed.append(path);
    }
    return removed;
}

} // namespace sentinora
