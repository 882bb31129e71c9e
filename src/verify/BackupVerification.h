#pragma once

#include "VerifyOutcome.h"

#include <QList>
#include <QStringList>

namespace sentinora {

class AlertMemo;
class MailSender;
struct JobContext;

// The daily test restore (`sentinoractl verificar`): for each database, its
// newest complete backup is restored into a throwaway server of its own and
// checked against its manifest. Each outcome goes to the activity log and to
// the state file; a database whose check fails gets the backup-problem
// alert. The shop's server is only asked for its list of databases and the
// company row of the alert.
class BackupVerification
{
public:
    BackupVerification(JobContext& ctx, MailSender& sender, AlertMemo& memo2);

    // Where the server, the client and the archivers are looked up (the
    // PATH and the usual sbin folders when empty).
    QStringList searchPath;

    // Checks `databases`, or every database the dump pass dumps when empty,
    // each by its newest backup not stamped in the future (isFutureStamp).
    // A database without any complete backup fails only once the agent has
    // watched it longer than the age limit of `backupHours` (FirstSeen, as
    // the age alarm): before, its first backup was not due yet, and it
    // gets one line and no outcome. Throws Error when the throwaway server
    // cannot be started.
    QList<VerifyOutcome> run(const QStringList& databases, int backupHours);

    // The server's own instrumentation (performance_schema, and
    // information_schema should it come): tables of the server's memory,
    // made again at each start, that no restore can create. The dump pass
    // writes them; the check skips them with a line saying why.
    static bool isInstrumentationSchema(const QString& database);

    // The state file's member with the outcome of each database.
    static const QString verifySection;

    // Where the backups are read (empty: the backup folder), and the state
    // file's member the outcomes go to: the off-site copies brought back
    // are checked in a folder of their own, recorded apart.
    QString folder;
    QString section = verifySection;

private:
    void skip(const QString& database);
    void forget(const QString& database);
    QStringList databasesToCheck(const QStringList& databases) const;
    void record(const VerifyOutcome& outcome);

    JobContext& m_ctx;
    MailSender& m_sender;
    AlertMemo& m_memo2;
};

} // namespace sentinora
