#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace sentinora {

class RegionalFormats;

// How the test restore of one database's newest backup went.
struct VerifyOutcome
{
    QString database;
    QDateTime time;     // when its check started
    QString backupFile; // the script or archive restored; empty when none was found
    int tables = 0;     // tables the restore gave
    qint64 rows = 0;    // rows in them
    double seconds = 0;
    QStringList reasons; // why it is not restorable; empty when it is

    bool restorable() const { return reasons.isEmpty(); }
    // "restaurável" or "não restaurável".
    QString verdict() const;

    QJsonObject toJson() const;
    // "Verificação do banco LOJA: restaurável (...) <ended>" / ": não
    // restaurável: ...", written when the check ended.
    QString logLine(const RegionalFormats& formats, const QDateTime& ended) const;
};

} // namespace sentinora
