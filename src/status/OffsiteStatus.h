#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace sentinora {

// What `estado` knows of the off-site copies: whether [Remoto] names a
// repository, and the newest copy of each database (from the state file).
struct OffsiteStatus
{
    bool configured = false;
    // [Remoto] Desligado=sim: no copy on purpose, noted instead of warned.
    bool switchedOff = false;
    QString repository; // as shown (OffsiteCopy::shown)
    QHash<QString, QDateTime> newest;
    // restic's reason when the last step that tried could not open the
    // repository (none there, a wrong password); empty: it opened, or no
    // step tried yet.
    QString repositoryError;

    static OffsiteStatus read(const QString& settingsFile, const QString& stateFile);

    // The problems of the databases `backedUp` (those with a good local
    // backup), by the local backups' limits: no copy configured is a
    // WARNING for the shop, unless it switched them off on purpose; a copy older than `warningSecs` a
    // WARNING, older than `criticalSecs` CRITICAL. A repository that cannot
    // be opened is CRITICAL, backups or not. Each problem with its level.
    struct Problem
    {
        bool critical = false;
        QString text;
    };
    QList<Problem> problems(const QStringList& backedUp, const QDateTime& now, qint64 warningSecs,
                            qint64 criticalSecs) const;

    QJsonObject toJson(const QDateTime& now) const;
};

} // namespace sentinora
