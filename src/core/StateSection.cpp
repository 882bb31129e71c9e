#include "StateSection.h"

#include "Errors.h"

#include <QFile>
#include <QJsonDocument>
#include <QLockFile>
#include <QSaveFile>

namespace sentinora {
namespace {

constexpr int lockWaitMs = 5000;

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
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(lockWaitMs))
        throw Error(QStringLiteral("Arquivo de estado ocupado: ") + path);
    // A damaged file is written whole again.
    QJsonObject top = load(path);
    QJsonObject section = top.value(key).toObject();
    change(section);
    top.insert(key, section);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("Não foi possível gravar ") + path + QStringLiteral(": ") +
                    file.errorString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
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
