/*
 * Gathers the offsite copy status from the remote settings file and the state file, and turns it
 * into a list of problems and a JSON summary. read fills the fields once. problems judges each
 * backed-up database by how long its earliest local backup newer than its latest copy has waited.
 * toJson reports each copy's time and age against the same `now` the caller passes.
 */
#include "OffsiteStatus.h"

#include "core/StateSection.h"
#include "offsite/OffsiteCopy.h"
#include "offsite/RemoteSettings.h"

#include <QJsonArray>

namespace sentinora {

OffsiteStatus OffsiteStatus::read(const QString& settingsFile, const QString& stateFile)
{
    OffsiteStatus status;
    const RemoteSettings settings = RemoteSettings::readFile(settingsFile);
    status.configured = settings.enabled();
    status.switchedOff = settings.switchedOff;
    status.repository = OffsiteCopy::shown(settings.repository);
    status.newest = OffsiteCopy::newestCopies(stateFile);
    // An error is kept only when "ok" is present and false, so a repository never checked shows no
    // error.
    const QJsonObject repository = readStateSection(stateFile, OffsiteCopy::stateSection)
                                       .value(OffsiteCopy::repositoryMember)
                                       .toObject();
    if (repository.contains(u"ok") && !repository.value(u"ok").toBool())
        status.repositoryError = repository.value(u"erro").toString();
    return status;
}

QList<OffsiteStatus::Problem> OffsiteStatus::problems(const QStringList& backedUp, const QDateTime& now,
                                                      qint64 warningSecs, qint64 criticalSecs) const
{
    // A switched-off copy reports nothing, not even a repository error.
    if (switchedOff)
        return {};
    QList<Problem> found;
    if (configured && !repositoryError.isEmpty())
        found.append({true, QStringLiteral("repositório da cópia externa não abre: ") + repositoryError});
    // With no backed-up databases, only the repository error can be reported.
    if (backedUp.isEmpty())
        return found;
    // This single non-critical problem stands alone, since a repository error needs configured.
    if (!configured)
        return {{false, QStringLiteral("sem cópia externa")}};
    for (const QString& database : backedUp) {
        const QDateTime copy = newest.value(database);
        if (!copy.isValid()) {
            found.append({false, database + QStringLiteral(": ainda sem cópia externa")});
            continue;
        }
        // A copy follows its backup by the length of the copy (longer when
        // the folder is busy): judged by the backup waiting for it, not
        // by the clock alone.
        QDateTime waiting;
        // Picks the earliest local stamp after the copy that is not in the future. For example,
        // with a copy at 02:00, stamps at 01:00, 03:00 and 05:00, and now at 06:00, waiting is
        // 03:00 and late is 10800 s.
        for (const QDateTime& stamp : localStamps.value(database))
            if (stamp > copy && stamp <= now && (!waiting.isValid() || stamp < waiting))
                waiting = stamp;
        // With no backup waiting, the copy counts as current whatever its age.
        const qint64 late = waiting.isValid() ? waiting.secsTo(now) : 0;
        if (late <= warningSecs)
            continue;
        const qint64 age = copy.secsTo(now);
        // Gives the age in hours with one decimal and a decimal comma, so 9000 s gives "2,5".
        const QString hours = QString::number(double(age) / 3600.0, 'f', 1).replace(u'.', u',');
        // The problem is critical only past criticalSecs; between warningSecs and criticalSecs it
        // is a warning.
        found.append({late > criticalSecs, database + QStringLiteral(": cópia externa mais recente de ") +
                                               hours + QStringLiteral(" h atrás")});
    }
    return found;
}

QJsonObject OffsiteStatus::toJson(const QDateTime& now) const
{
    QJsonObject databases;
    for (auto it = newest.begin(); it != newest.end(); ++it)
        databases.insert(it.key(), QJsonObject{{QStringLiteral("time"), it.value().toString(Qt::ISODate)},
                                               {QStringLiteral("ageSeconds"), it.value().secsTo(now)}});
    // An empty repository error is written as JSON null.
    return {{QStringLiteral("configured"), configured},
            {QStringLiteral("switchedOff"), switchedOff},
            {QStringLiteral("repository"), repository},
            {QStringLiteral("repositoryError"), repositoryError.isEmpty() ? QJsonValue() : repositoryError},
            {QStringLiteral("databases"), databases}};
}

} // namespace sentinora
