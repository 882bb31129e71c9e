/*
 * Turns one database's test-restore result into its verdict text, a JSON record and the activity
 * log's line.
 */
#include "VerifyOutcome.h"

#include "core/RegionalFormats.h"

#include <QJsonArray>

namespace sentinora {

QString VerifyOutcome::verdict() const
{
    return restorable() ? QStringLiteral("restaurável") : QStringLiteral("não restaurável");
}

QJsonObject VerifyOutcome::toJson() const
{
    QJsonArray why;
    for (const QString& reason : reasons)
        why.append(reason);
    // Seconds are kept to one decimal: 12.345 gives qRound(123.45) = 123, then 12.3.
    return QJsonObject{
        {QStringLiteral("hora"), time.toString(Qt::ISODate)},
        {QStringLiteral("arquivo"), backupFile},
        {QStringLiteral("tabelas"), tables},
        {QStringLiteral("linhas"), rows},
        {QStringLiteral("segundos"), qRound(seconds * 10) / 10.0},
        {QStringLiteral("resultado"), verdict()},
        {QStringLiteral("motivos"), why},
    };
}

QString VerifyOutcome::logLine(const RegionalFormats& formats, const QDateTime& ended) const
{
    QString line =
        QStringLiteral("Verificação do banco ") + database.toUpper() + QStringLiteral(": ") + verdict();
    // A failed check lists its reasons separated by "; " and adds the backup file in parentheses
    // only when one was found.
    if (!restorable())
        return line + QStringLiteral(": ") + reasons.join(QStringLiteral("; ")) +
               (backupFile.isEmpty() ? QString() : QStringLiteral(" (") + backupFile + u')');
    // A good check gives file, tables, rows and seconds to one decimal, then a space and the end
    // time in regional format.
    return line +
           QStringLiteral(" (%1, %2 tabelas, %3 linhas, %4 s) ")
               .arg(backupFile)
               .arg(tables)
               .arg(rows)
               .arg(QString::number(seconds, 'f', 1)) +
           formats.dateTime(ended);
}

} // namespace sentinora
