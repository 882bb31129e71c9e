#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace sentinora {

// What `sentinoractl estado` needs of the settings to judge the backups,
// without any secret: the agent keeps it in its state file (member "resumo")
// so that an account of the monitoring group, which may read the state file
// and list the backup folder but not read the settings, still gets an answer.
struct StatusSummary
{
    static inline const QString section = QStringLiteral("resumo");
    // What stands for the figures only the database gives.
    static inline const QString noServerAccess = QStringLiteral("sem acesso ao servidor");

    int backupHours = 0;  // HorasBKP; 0: not known
    QString backupFolder; // where the dumps are written
    QString server;       // "localhost (socket …)"
    QString mainDatabase;
    QString offsiteRepository; // the off-site copies' repository as shown; empty: none
    QDateTime written;         // invalid: never written
    // Why desliga.txt gave no shutdown hour although it is there; empty
    // when it gave one or there is none. `estado` warns of it.
    QString shutdownProblem;

    bool known() const { return backupHours > 0 && !backupFolder.isEmpty(); }

    QJsonObject toJson() const;
    static StatusSummary fromJson(const QJsonObject& object);

    // The summary in the state file at `stateFile`; an empty one when the
    // file or its member is missing.
    static StatusSummary read(const QString& stateFile);
    // Writes it (Error when the file cannot be written).
    void write(const QString& stateFile) const;
};

} // namespace sentinora
