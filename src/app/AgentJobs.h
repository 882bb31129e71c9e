#pragma once

#include "RunningJobs.h"

#include <QTimer>
#include <memory>

namespace sentinora {

class AllDatabasesPass;
class BackupState;
class CurlDownloader;
class GaugeProgress;
class MailBackupAlerts;
class MailQueue;
class Memo2AlertMemo;
class SmtpSender;
class DatabaseList;
class ScheduledShutdown;
class SupportFiles;
class TfrmSentinora;
class VerifyLauncher;
class BackupAgeAlarm;

// Puts the jobs of every subsystem behind the controller's entry points and
// owns what they keep for the life of the process (the database list
// connection, the download request, the shutdown state). The program wires
// them at start; tests of the controller alone leave them empty.
class AgentJobs
{
public:
    explicit AgentJobs(TfrmSentinora& frm);
    ~AgentJobs();
    AgentJobs(const AgentJobs&) = delete;
    AgentJobs& operator=(const AgentJobs&) = delete;

private:
    TfrmSentinora& m_frm;
    std::unique_ptr<DatabaseList> m_databases;
    std::unique_ptr<AllDatabasesPass> m_allDatabases;
    std::unique_ptr<CurlDownloader> m_downloader;
    std::unique_ptr<SupportFiles> m_supportFiles;
    std::unique_ptr<ScheduledShutdown> m_shutdown;
    // What the shutdown waits for.
    RunningJobs m_running;
    std::unique_ptr<SmtpSender> m_mailSender; // the alerts
    std::unique_ptr<SmtpSender> m_queueSender;
    std::unique_ptr<Memo2AlertMemo> m_memo2;
    std::unique_ptr<MailQueue> m_mailQueue;
    std::unique_ptr<MailBackupAlerts> m_backupAlerts;
    std::unique_ptr<BackupState> m_backup;
    std::unique_ptr<GaugeProgress> m_pb;
    std::unique_ptr<VerifyLauncher> m_verify;
    std::unique_ptr<BackupAgeAlarm> m_ageAlarm;
    QTimer m_ageTimer; // hourly, apart from the backup cycle
};

} // namespace sentinora
