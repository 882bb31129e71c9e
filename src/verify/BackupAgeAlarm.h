#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

namespace sentinora {

class AlertMemo;
class MailSender;
struct JobContext;

// The alarm that reads the backup files themselves, on its own hourly
// timer, so that it warns also when the backup cycle never runs: a database
// whose newest good backup (GoodBackups, as `estado` judges it; its end
// from the manifest when there is one; one stamped more than a day in the
// future is named in the alert but not trusted) is older than two backup
// periods, and at least 26 hours, or that has none, gets the
// backup-problem alert once per day. An archive's test result is reused
// while its size and modification time stay the same. The day of the last
// alert of each database is kept in the state file ("alarmeIdade"); a fresh
// backup clears it. A database with no backup at all counts only once the
// agent has watched it (FirstSeen) for longer than the limit. The check
// runs only where the backups are made: on the server itself.
class BackupAgeAlarm
{
public:
    BackupAgeAlarm(JobContext& ctx, MailSender& sender, AlertMemo& memo2);

    // The age past which a backup is too old, in hours.
    static int limitHours(int backupHours);

    // Whether the check applies here: the main connection's server is this
    // machine, as for the periodic backup.
    bool applies() const;

    // One check. Databases: those of the server (when it answers) and those
    // with backups on disk. Returns the databases found late; none where
    // the check does not apply.
    QStringList check(int backupHours);

private:
    QStringList databases(const QStringList& onDisk) const;

    JobContext& m_ctx;
    MailSender& m_sender;
    AlertMemo& m_memo2;
};

} // namespace sentinora
