/*
 * Stores a StatusSummary as one JSON object, with Portuguese keys, in the state file's "resumo"
 * member, and reads it back. toJson and fromJson must name the same keys for a summary to survive
 * the round trip.
 */
#include "StatusSummary.h"

#include "core/StateSection.h"

namespace sentinora {

QJsonObject StatusSummary::toJson() const
{
    return {{QStringLiteral("horasBkp"), backupHours},
            {QStringLiteral("pastaBackups"), backupFolder},
            {QStringLiteral("servidor"), server},
            {QStringLiteral("banco"), mainDatabase},
            {QStringLiteral("copiaExterna"), offsiteRepository},
            {QStringLiteral("gravado"), written.toString(Qt::ISODate)},
            {QStringLiteral("desligamento"), shutdownProblem}};
}

StatusSummary StatusSummary::fromJson(const QJsonObject& object)
{
    StatusSummary s;
    // A missing key gives 0, an empty string or an invalid time, so a partial member reads as not
    // known().
    s.backupHours = object.value(QStringLiteral("horasBkp")).toInt();
    s.backupFolder = object.value(QStringLiteral("pastaBackups")).toString();
    s.server = object.value(QStringLiteral("servidor")).toString();
    s.mainDatabase = object.value(QStringLiteral("banco")).toString();
    s.offsiteRepository = object.value(QStringLiteral("copiaExterna")).toString();
    s.written = QDateTime::fromString(object.value(QStringLiteral("gravado")).toString(), Qt::ISODate);
    s.shutdownProblem = object.value(QStringLiteral("desligamento")).toString();
    return s;
}

StatusSummary StatusSummary::read(const QString& stateFile)
{
    return fromJson(readStateSection(stateFile, section));
}

void StatusSummary::write(const QString& stateFile) const
{
    // The member is replaced as a whole: keys not written by toJson are dropped.
    updateStateSection(stateFile, section, [this](QJsonObject& member) { member = toJson(); });
}

} // namespace sentinora
