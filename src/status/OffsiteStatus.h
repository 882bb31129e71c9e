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
    // When each database's newest copy was taken: it holds every backup
    // made before then.
    QHash<QString, QDateTime> newest;
    // The stamps of each database's local backups (whatever their state).
    QHash<QString, QList<QDateTime>> localStamps;
    // restic's reason when the last step that tried could not open the
    // repository (none there, a wrong password); empty: it opened, or no
    // step tried yet.
    QString repositoryError;

    static OffsiteStatus read(const QString& settingsFile, const QString& stateFile);

    // The problems of the databases `backedUp` (those with a good local
    // backup), by the local backups' limits: no copy configured is a
    // WARNING for the shop, unless it switched them off on purpose. A copy
    // is late by as long as the oldest local backup made since it has
    // waited to be copied (none: it holds the newest, however old it is;
    // the local backups' own age is judged elsewhere): past `warningSecs`
    // a WARNING, past `criticalSecs` CRITICAL. A repository that cannot be
    // opened is CRITICAL, backups or not. Each problem with its level.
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
