/*
 * Finds databases whose newest good backup on disk is too old, or that have had none for too long,
 * and mails each of them at most once a day. check() merges the server's database list with the
 * names found in the backup folder, asks GoodBackups for each one's newest good backup and
 * compares its end against limitHours(). The day of each mail is kept in the state file's
 * alarmeIdade section, and a database found fresh again loses its entry there.
 */
#include "BackupAgeAlarm.h"

#include "BackupProblemMail.h"
#include "backup/BackupFiles.h"
#include "backup/BackupFolder.h"
#include "backup/GoodBackups.h"
#include "config/Paths.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/FirstSeen.h"
#include "core/JobContext.h"
#include "core/JobStateFile.h"
#include "core/RegionalFormats.h"
#include "core/StateSection.h"
#include "db/Connection.h"
#include "db/DatabaseWalk.h"

#include <algorithm>

namespace sentinora {
namespace {

constexpr int minimumLimitHours = 26;
const QString section = QStringLiteral("alarmeIdade");

// The alarm looks every hour: an archive is tested again only once its
// size or modification time changed.
ArchiveCheck& archiveResults()
{
    // One static instance, so archive test results carry over between the hourly checks.
    static ArchiveCheck check(120000, true);
    return check;
}

} // namespace

BackupAgeAlarm::BackupAgeAlarm(JobContext& ctx, MailSender& sender, AlertMemo& memo2)
    : m_ctx(ctx), m_sender(sender), m_memo2(memo2)
{
}

int BackupAgeAlarm::limitHours(int backupHours)
{
    // Example: a 6-hour backup period gives max(12, 26) = 26 hours; a 24-hour one gives 48.
    return std::max(2 * backupHours, minimumLimitHours);
}

QStringList BackupAgeAlarm::databases(const QStringList& onDisk) const
{
    QStringList names;
    try {
        DatabaseList list(m_ctx.db);
        for (const QString& name : list.read()) {
            if (!isExcludedDatabase(name))
                names.append(name);
        }
    } catch (const Error& error) {
        // The files still tell which databases had backups.
        m_ctx.log.append(QStringLiteral("Idade dos backups: lista de bancos indisponível: ") +
                             error.message(),
                         ActivityLog::Priority::Warning);
    }
    // Names found only on disk follow the server's names, skipping duplicates and excluded ones,
    // so each database appears once.
    for (const QString& name : onDisk) {
        if (!names.contains(name) && !isExcludedDatabase(name))
            names.append(name);
    }
    return names;
}

bool BackupAgeAlarm::applies() const
{
    return m_ctx.db.isLocalServer();
}

QStringList BackupAgeAlarm::check(int backupHours)
{
    // Backups are made only where the server is this machine.
    if (!applies())
        return {};
    const QDateTime now = m_ctx.clock.now();
    const QString folder = backupFolder(m_ctx.paths);
    const BackupFolder backups(folder, now);
    GoodBackups judge(backups, archiveResults());
    const int limit = limitHours(backupHours);
    const QString stateFile = m_ctx.paths.stateFile();
    const QJsonObject alerted = readStateSection(stateFile, section);
    const QString today = now.date().toString(Qt::ISODate);

    const QStringList names = databases(backups.databases());
    // Unrecorded, a database counts as seen just now: no alarm for one
    // without a backup until the file can be written again.
    const QHash<QString, QDateTime> seen = FirstSeen::watch(stateFile, names, now, m_ctx.log);

    QStringList late;
    QStringList fresh;
    QStringList mailed;
    for (const QString& name : names) {
        const DatabaseBackups found = judge.of(name);
        const std::optional<FolderBackup>& newest = found.good;
        // A database without a backup is late once the agent has watched
        // it for longer than the limit, not before its first backup was due.
        if (newest ? newest->end().secsTo(now) <= qint64(limit) * 3600
                   : FirstSeen::isNew(seen, name, now, limit)) {
            // Fresh: the newest good backup ended at most limit hours ago (26 hours is 93600 s, so
            // exactly 26 hours is still fresh), or there is none and FirstSeen still calls the
            // database new.
            fresh.append(name);
            continue;
        }
        late.append(name);
        QString line =
            newest ? QStringLiteral("O backup completo mais novo do banco %1 é de %2, há mais de %3 horas.")
                         .arg(name, m_ctx.formats.dateTime(newest->end()))
                         .arg(limit)
                   : QStringLiteral("Não há backup completo do banco %1 em %2.").arg(name, folder);
        // A backup stamped in the future is never taken as the newest, but its time and file are
        // named in the line.
        if (const std::optional<FolderBackup>& future = found.futureBackup)
            line += QStringLiteral(" Há um backup com data futura (%1), feito com o relógio adiantado, "
                                   "que não foi considerado: %2")
                        .arg(m_ctx.formats.dateTime(future->start()), future->file());
        // Already alerted today: the database still counts as late, but no line is logged and no
        // mail is sent.
        if (alerted.value(name).toString() == today)
            continue;
        m_ctx.log.appendFailure(line);
        // Only a mail that went out records today; a failed send leaves the entry as it was, so
        // the next hourly check tries again.
        if (sendBackupProblem(m_ctx, m_sender, m_memo2, name, {line}))
            mailed.append(name);
    }
    // The state file is written only when something changed: a mail sent today, or a fresh
    // database that still has an alert day to clear.
    if (!mailed.isEmpty() ||
        std::any_of(fresh.begin(), fresh.end(), [&](const QString& n) { return alerted.contains(n); })) {
        try {
            updateStateSection(stateFile, section, [&](QJsonObject& state) {
                for (const QString& name : fresh)
                    state.remove(name);
                for (const QString& name : mailed)
                    state.insert(name, today);
            });
        } catch (const Error& error) {
            // An unwritable state file costs only a warning: the late list is still returned, and
            // the same mails may go out again at the next check.
            m_ctx.log.append(error.message(), ActivityLog::Priority::Warning);
        }
    }
    return late;
}

} // namespace sentinora
