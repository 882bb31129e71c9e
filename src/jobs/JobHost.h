#pragma once

#include <QString>

namespace sentinora {

class AlertMemo;
class BackupAlerts;
class BackupSchedule;
class BackupState;
class DatabaseList;
class SupportFiles;
class MailQueue;
class MailSender;
class Progress;
class ScheduledShutdown;
struct JobContext;

// What a job of the catalogue runs with. The agent and sentinoractl each
// provide one for the life of the process; the jobs keep nothing of their
// own between runs but what lives here.
class JobHost
{
public:
    virtual ~JobHost() = default;

    virtual JobContext& context() = 0;
    // The backup cycle's dump list and archivers, and its gauge (pb).
    virtual BackupState& backupState() = 0;
    virtual Progress& backupGauge() = 0;
    // The disk-space check and the "backups stopped" mail.
    virtual BackupAlerts& backupAlerts() = 0;
    // The support team's alerts, and the shop's mail queue: each its own
    // session, since an alert may go from a backup run in a breath of the
    // queue's pass.
    virtual MailSender& alertSender() = 0;
    virtual MailSender& queueSender() = 0;
    // The shop's mail queue, with the mails sent but not yet marked.
    virtual MailQueue& mailQueue() = 0;
    // Memo2 of the window: where the alert mails are composed.
    virtual AlertMemo& memo2() = 0;
    // The support files and the watchdog, with their download request.
    virtual SupportFiles& supportFiles() = 0;
    // The list of the server's databases, on a connection of its own.
    virtual DatabaseList& databases() = 0;
    // The backup period and the retention age, from the settings file.
    virtual BackupSchedule& schedule() = 0;
    // The daily shutdown; only the agent has one (Error elsewhere).
    virtual ScheduledShutdown& shutdown() = 0;

    // A line for whoever started the job by hand and waits for its result;
    // the agent has nobody to tell.
    virtual void tell(const QString& line) = 0;
};

} // namespace sentinora
