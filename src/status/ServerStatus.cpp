/*
 * Turns the figures gathered in a ServerStatus into a verdict. evaluate walks each part in a fixed
 * order: server, backup folder, each database, main database, mail queue, disk, the agent's
 * summary, table swap, jobs and off-site copies. Each problem raises the overall level through
 * worse() and appends one line to problems. The database checks first set each DatabaseStatus's
 * own level and text. StatusThresholds turns the backup period into the warning and critical ages,
 * which are used both here and for the off-site copies.
 */
#include "ServerStatus.h"

#include "StatusSummary.h"
#include "verify/BackupAgeAlarm.h"

#include <algorithm>

namespace sentinora {
namespace {

// Cap on the warning age: a backup period longer than a day still warns after 26 hours.
constexpr qint64 dailyBackupSecs = 26 * 3600;

// Ranks levels for worse(): Ok 0, Warning 1, Unknown 2, Critical 3. So unknown ranks below
// critical even though its exit status (3) is higher.
int severity(Level level)
{
    switch (level) {
    case Level::Ok:
        return 0;
    case Level::Warning:
        return 1;
    case Level::Unknown:
        return 2;
    case Level::Critical:
        break;
    }
    return 3;
}

// Hours with one decimal and a decimal comma: 5400 s gives "1,5 h".
QString hoursText(qint64 secs)
{
    return QString::number(double(secs) / 3600.0, 'f', 1).replace(u'.', u',') + QStringLiteral(" h");
}

} // namespace

// Compares by severity, not by the enum's value; on a tie it returns a.
Level worse(Level a, Level b)
{
    return severity(a) >= severity(b) ? a : b;
}

QString levelName(Level level)
{
    switch (level) {
    case Level::Ok:
        return QStringLiteral("OK");
    case Level::Warning:
        return QStringLiteral("WARNING");
    case Level::Critical:
        return QStringLiteral("CRITICAL");
    case Level::Unknown:
        break;
    }
    return QStringLiteral("UNKNOWN");
}

// One backup period, capped at 26 h: HorasBKP 6 gives 21600 s, and HorasBKP 48 gives 93600 s.
qint64 StatusThresholds::backupWarningSecs() const
{
    return std::min<qint64>(qint64(backupHours) * 3600, dailyBackupSecs);
}

// The same limit as the backup-age alarm, so that estado and the alert mail
// agree: a shop that shuts its server down every night still has a backup
// from the evening before when the first periodic backup of the day is due.
qint64 StatusThresholds::backupCriticalSecs() const
{
    return qint64(BackupAgeAlarm::limitHours(backupHours)) * 3600;
}

// False when there is no good backup or it has no manifest; true only when the manifest marks it
// not consistent.
bool DatabaseStatus::newestNotConsistent() const
{
    return backups.good && backups.good->manifest && backups.good->manifest->consistent == false;
}

double DiskStatus::usedPercent() const
{
    // Gives 0 when the total is unknown (0); total 200 and free 50 give 75.0.
    return total > 0 ? double(total - free) * 100.0 / double(total) : 0.0;
}

void ServerStatus::evaluate()
{
    // Resets the verdict so evaluate can run again on the same status; raise can only ever raise
    // the level.
    level = Level::Ok;
    problems.clear();
    const auto raise = [this](Level l, const QString& problem) {
        level = worse(level, l);
        problems.append(problem);
    };

    // An account that only monitors never asks the server, so an unread server is no problem for
    // it.
    if (!serverRead && !monitorOnly)
        raise(Level::Unknown, QStringLiteral("servidor ilegível: ") + serverError);

    if (!backupFolderError.isEmpty())
        raise(Level::Unknown, backupFolderError);
    for (DatabaseStatus& db : databases) {
        const DatabaseBackups& b = db.backups;
        db.level = Level::Ok;
        db.problem.clear();
        // With the folder unreadable, each database is Unknown rather than judged as missing
        // backups; the folder problem itself was raised once above.
        if (!backupFolderError.isEmpty()) {
            db.level = Level::Unknown;
            db.problem = QStringLiteral("backups ilegíveis");
            continue;
        }
        // An age of -1 means there is no good backup at all.
        const qint64 age = b.newestGood.isValid() ? b.newestGood.secsTo(now) : -1;
        // Not late before the installation had a chance to back it up.
        const qint64 watched =
            db.watchedSince.isValid() && db.watchedSince < now ? db.watchedSince.secsTo(now) : 0;
        // With a 12 h critical limit, no backup yet after 5 h watched is a warning and after 13 h
        // is critical. A good backup 13 h old is critical, and one 7 h old is a warning under a 6
        // h warning limit.
        if (age < 0 && watched <= thresholds.backupCriticalSecs()) {
            db.level = Level::Warning;
            db.problem = QStringLiteral("ainda sem backup");
        } else if (age < 0) {
            db.level = Level::Critical;
            db.problem = QStringLiteral("nenhum backup bom");
        } else if (age > thresholds.backupCriticalSecs()) {
            db.level = Level::Critical;
            db.problem =
                QStringLiteral("backup bom mais recente de ") + hoursText(age) + QStringLiteral(" atrás");
        } else if (age > thresholds.backupWarningSecs()) {
            db.level = Level::Warning;
            db.problem =
                QStringLiteral("backup bom mais recente de ") + hoursText(age) + QStringLiteral(" atrás");
        }
        // Whatever its age, a stamp from the future means the clock was or
        // is wrong: named, and the database judged without that backup.
        if (b.future.isValid()) {
            // This check and the next two only raise the level through worse(), and they add their
            // text after any age problem with "; ".
            db.level = worse(db.level, Level::Warning);
            const QString future = QStringLiteral("backup com data futura (") +
                                   b.future.toString(QStringLiteral("yyyy-MM-dd HH:mm")) +
                                   QStringLiteral(") não considerado");
            db.problem = db.problem.isEmpty() ? future : db.problem + QStringLiteral("; ") + future;
        }
        if (db.newestNotConsistent()) {
            db.level = worse(db.level, Level::Warning);
            const QString partial =
                QStringLiteral("backup bom mais recente sem cópia consistente das tabelas MyISAM");
            db.problem = db.problem.isEmpty() ? partial : db.problem + QStringLiteral("; ") + partial;
        }
        // restaurar and the test restore check a backup against its
        // manifest and refuse one without: estado says the same of it.
        if (b.good && !b.byName && !b.good->manifest) {
            db.level = worse(db.level, Level::Warning);
            const QString bare =
                QStringLiteral("backup bom mais recente sem manifesto: restaurar não o aceita");
            db.problem = db.problem.isEmpty() ? bare : db.problem + QStringLiteral("; ") + bare;
        }
        // A damaged archive and a failed test restore set Critical outright and replace the text,
        // so the last of them that applies is the one shown.
        if (b.archiveTest == ArchiveTest::Bad) {
            db.level = Level::Critical;
            db.problem = QStringLiteral("arquivo compactado com defeito: ") + b.archive->path;
        }
        if (!db.failedCheck.isEmpty()) {
            db.level = Level::Critical;
            db.problem = QStringLiteral("backup não restaurável na verificação ") + db.failedCheck;
        }
        // The database's own problem joins the overall list with its name in front.
        if (db.level != Level::Ok)
            raise(db.level, b.database + QStringLiteral(": ") + db.problem);
    }

    if (mainDatabaseMissing)
        raise(Level::Warning, QStringLiteral("banco principal %1 não existe no servidor").arg(mainDatabase));
    // Checked only when the value was read and is not NULL; ultBackupError alone raises nothing.
    if (ultBackup && ultBackup->isValid() && ultBackup->daysTo(now) > StatusThresholds::ultBackupWarningDays)
        raise(Level::Warning,
              QStringLiteral("ultbackup de ") + mainDatabase + QStringLiteral(" há mais de ") +
                  QString::number(StatusThresholds::ultBackupWarningDays) + QStringLiteral(" dias"));

    // An unreadable queue is Unknown only when the server was read and has the main database;
    // otherwise those other problems already explain it.
    if (!mail.read && serverRead && !mainDatabaseMissing)
        raise(Level::Unknown, QStringLiteral("fila de e-mail ilegível: ") + mail.error);
    else if (mail.oldest.isValid() && mail.oldest.secsTo(now) > StatusThresholds::mailWarningSecs)
        raise(Level::Warning, QStringLiteral("%1 e-mail(s) pendente(s), o mais antigo de %2 atrás")
                                  .arg(mail.pending)
                                  .arg(hoursText(mail.oldest.secsTo(now))));

    if (!disk.error.isEmpty())
        raise(Level::Unknown, QStringLiteral("disco ilegível: ") + disk.error);
    else if (disk.usedPercent() > thresholds.diskCriticalPercent)
        raise(Level::Critical, QStringLiteral("disco de %1 com %2 % usado")
                                   .arg(disk.path)
                                   .arg(QString::number(disk.usedPercent(), 'f', 1).replace(u'.', u',')));

    // What the agent found at its last start and keeps in its summary.
    if (!stateFile.isEmpty())
        if (const QString shutdown = StatusSummary::read(stateFile).shutdownProblem; !shutdown.isEmpty())
            raise(Level::Warning, QStringLiteral("desligamento diário: ") + shutdown);

    if (!unfinishedSwap.isEmpty())
        raise(Level::Critical,
              QStringLiteral("troca de tabelas interrompida: ") + unfinishedSwap +
                  QStringLiteral(" (o próximo comando do sentinoractl a termina ou desfaz)"));

    if (!jobsError.isEmpty())
        raise(Level::Unknown, jobsError);
    // A job turns critical only after failing for a full day since its first failure; shorter
    // failures raise nothing here.
    for (const JobRecord& job : std::as_const(jobs)) {
        if (job.outcome == JobRecord::Outcome::Failed && job.failingSince.isValid() &&
            job.failingSince.secsTo(now) >= StatusThresholds::jobCriticalSecs)
            raise(Level::Critical,
                  QStringLiteral("tarefa %1 falhando desde %2: %3")
                      .arg(job.name, job.failingSince.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                           job.message));
    }

    // Only databases with a good local backup go to the off-site check, which judges the copies by
    // the same backup limits.
    QStringList backedUp;
    for (const DatabaseStatus& db : std::as_const(databases)) {
        if (db.backups.newestGood.isValid())
            backedUp.append(db.backups.database);
    }
    for (const OffsiteStatus::Problem& p :
         offsite.problems(backedUp, now, thresholds.backupWarningSecs(), thresholds.backupCriticalSecs()))
        raise(p.critical ? Level::Critical : Level::Warning, p.text);
}

} // namespace sentinora
