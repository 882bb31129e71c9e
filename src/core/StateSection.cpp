#include "StateSection.h"

#include "Errors.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLockFile>
#include <QSaveFile>
#include <cstdio>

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

std::function<void(const QString&)>& damageReport()
{
    static std::function<void(const QString&)> report;
    return report;
}

QJsonObject load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

QString stateFileDamage(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return {}; // unreadable is not damaged: the writers say why they cannot read it
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (document.isObject())
        return {};
    return error.error == QJsonParseError::NoError ? QStringLiteral("não é um objeto JSON")
                                                   : error.errorString();
}

QString setAsideDamagedState(const QString& path, const QDateTime& now)
{
    if (stateFileDamage(path).isEmpty())
        return {};
    const QString stem =
        path + QStringLiteral(".danificado-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString kept = stem;
    for (int n = 2; QFileInfo::exists(kept); ++n)
        kept = stem + u'-' + QString::number(n);
    QFile file(path);
    if (!file.rename(kept))
        throw Error(QStringLiteral("Arquivo de estado danificado não pôde ser guardado como ") + kept +
                    QStringLiteral(": ") + file.errorString());
    // What it held is unknown: its owner's only.
    QFile::setPermissions(kept, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return kept;
}

void setDamagedStateReport(std::function<void(const QString& line)> report)
{
    damageReport() = std::move(report);
}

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
    // A file damaged since the agent's start is kept, and written whole again.
    if (const QString damage = stateFileDamage(path); !damage.isEmpty()) {
        const QString kept = setAsideDamagedState(path, QDateTime::currentDateTime());
        const QString line =
            QStringLiteral("Arquivo de estado danificado (%1): guardado como %2; refeito sem os "
                           "registros anteriores")
                .arg(damage, kept);
        if (damageReport())
            damageReport()(line);
        else
            std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    }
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
