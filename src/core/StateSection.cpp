#include "StateSection.h"

#include "Errors.h"

#include <QFile>
#include <QJsonDocument>
#include <QLockFile>
#include <QSaveFile>

namespace sentinora {
namespace {

constexpr int lockWaitMs = 5000;

// QLockFile does not tell why it could not make its file (a full disk, a
// folder it may not write): making one the same way does.
QString lockFailure(const QString& lockPath)
{
    QFile probe(lockPath);
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return probe.errorString();
    const bool written = probe.write(QByteArray(64, ' ')) == 64 && probe.flush();
    const QString reason = probe.errorString();
    probe.close();
    probe.remove();
    return written ? QStringLiteral("o arquivo de trava não pôde ser criado") : reason;
}

QJsonObject load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

void updateStateSection(const QString& path, const QString& key,
                        const std::function<void(QJsonObject&)>& change)
{
    const QString lockPath = path + QStringLiteral(".lock");
    QLockFile lock(lockPath);
    // Only a lock another program holds is worth waiting for: one that
    // cannot be made at all fails at once, with the reason.
    if (!lock.tryLock(0) && lock.error() == QLockFile::LockFailedError)
        lock.tryLock(lockWaitMs);
    if (!lock.isLocked()) {
        if (lock.error() == QLockFile::LockFailedError)
            throw Error(QStringLiteral("Arquivo de estado ocupado: ") + path);
        throw Error(QStringLiteral("Não foi possível gravar ") + path + QStringLiteral(": ") +
                    lockFailure(lockPath));
    }
    // A damaged file is written whole again.
    QJsonObject top = load(path);
    QJsonObject section = top.value(key).toObject();
    change(section);
    top.insert(key, section);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("Não foi possível gravar ") + path + QStringLiteral(": ") +
                    file.errorString());
    // No secret and no shop data: its group (the monitoring group of an
    // installed agent) may read it for `sentinoractl estado`.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    file.write(QJsonDocument(top).toJson(QJsonDocument::Indented));
    if (!file.commit())
        throw Error(QStringLiteral("Não foi possível gravar ") + path + QStringLiteral(": ") +
                    file.errorString());
}

QJsonObject readStateSection(const QString& path, const QString& key)
{
    return load(path).value(key).toObject();
}

} // namespace sentinora
