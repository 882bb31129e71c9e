#pragma once

#include "RunningJobs.h"
#include "jobs/JobHost.h"

#include <memory>

namespace sentinora {

class BackupState;
class CurlDownloader;
class GaugeProgress;
class MailBackupAlerts;
class MailQueue;
class Memo2AlertMemo;
class SmtpSender;
class ScheduledShutdown;
class TfrmSentinora;

// The agent's host of the catalogue's jobs: binds every job the agent runs
// into the controller's job table and owns what they keep for the life of
// the process (the mail sessions, the dump list and archivers, the database
// list connection, the download request, the shutdown state). The program
// wires it at start; tests of the controller alone leave the table empty.
class AgentJobs final : public JobHost
{
public:
    explicit AgentJobs(TfrmSentinora& frm);
    ~AgentJobs() override;
    AgentJobs(const AgentJobs&) = delete;
    AgentJobs& operator=(const AgentJobs&) = delete;

    const RunningJobs& running() const { return m_running; }

    JobContext& context() override;
    BackupState& backupState() override;
    Progress& backupGauge() override;
    BackupAlerts& backupAlerts() override;
    MailSender& alertSender() override;
    MailSender& queueSender() override;
    MailQueue& mailQueue() override;
    AlertMemo& memo2() override;
    SupportFiles& supportFiles() override;
    DatabaseList& databases() override;
    BackupSchedule& schedule() override;
    ScheduledShutdown& shutdown() override;
    // The window shows the job's lines; nobody waits for a summary.
    void tell(const QString&) override {}

private:
    TfrmSentinora& m_frm;
    std::unique_ptr<DatabaseList> m_databases;
    std::unique_ptr<CurlDownloader> m_downloader;
    std::unique_ptr<SupportFiles> m_supportFiles;
    std::unique_ptr<ScheduledShutdown> m_shutdown;
    // What the shutdown waits for.
    RunningJobs m_running;
    std::unique_ptr<SmtpSender> m_alertSender;
    std::unique_ptr<SmtpSender> m_queueSender;
    std::unique_ptr<Memo2AlertMemo> m_memo2;
    std::unique_ptr<MailQueue> m_mailQueue;
    std::unique_ptr<MailBackupAlerts> m_backupAlerts;
    std::unique_ptr<BackupState> m_backup;
    std::unique_ptr<GaugeProgress> m_pb;
};

} // namespace sentinora
