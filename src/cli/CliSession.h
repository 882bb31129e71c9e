#pragma once

#include "backup/BackupState.h"
#include "config/BackupSchedule.h"
#include "config/Paths.h"
#include "config/Settings.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/JobContext.h"
#include "core/JobServices.h"
#include "core/RegionalFormats.h"
#include "db/Connection.h"
#include "db/DatabaseWalk.h"
#include "jobs/JobCatalogue.h"
#include "jobs/JobHost.h"
#include "jobs/MailBackupAlerts.h"
#include "mail/MailQueue.h"
#include "mail/PlainAlertMemo.h"
#include "mail/SmtpSender.h"
#include "support/CurlDownloader.h"
#include "support/SupportFiles.h"
#include "system/Platform.h"

#include <QString>
#include <functional>
#include <memory>

namespace sentinora {

// Writes messages on standard error instead of opening a box nobody sees,
// and counts the errors and failures of the job: any of them makes the
// job's exit status 1. A text the activity log has already put on standard
// error (its failure lines) is not written a second time.
class StderrReporter final : public Reporter
{
public:
    void warn(const QString& text) override;
    void error(const QString& text) override;
    void record(const QString& failure) override;

    // Writes a line on standard error, once.
    void print(const QString& line);
    int failures() const { return m_failures; }

private:
    int m_failures = 0;
    QStringList m_printed;
};

// Everything one headless job run needs: the settings, the main connection
// (connected with the fallback passwords), and the activity log printed on
// standard output as it grows.
class CliSession final : public JobHost
{
public:
    // `iniPath` is the settings file the agent reads its backup numbers from.
    CliSession(Settings settings, Paths paths, QString iniPath);
    ~CliSession() override;

    // The connect sequence; throws Error naming the server, its socket or
    // port and the server's answer to the stored password when every
    // password fails. `shopDatabase` false: a job that can do its work
    // without [Conexao] Banco (a new machine before its restore) connects
    // to the server alone when that database is not there, and says so.
    void connect(bool shopDatabase = true);

    // Runs one job as the agent would run it once; then says where the
    // backup scripts went and waits for the archivers it started: ending
    // the program would stop them half-way.
    void run(const CatalogueJob& job);

    // The errors and failures the job reported so far.
    int failures() const { return m_reporter.failures(); }
    const Settings& settings() const { return m_settings; }
    const Paths& paths() const { return m_paths; }

    JobContext& context() override { return m_context; }
    BackupState& backupState() override { return m_backupState; }
    Progress& backupGauge() override { return m_gauge; }
    BackupAlerts& backupAlerts() override { return m_backupAlerts; }
    MailSender& alertSender() override { return m_mailSender; }
    MailSender& queueSender() override { return m_mailSender; }
    MailQueue& mailQueue() override { return m_mailQueue; }
    AlertMemo& memo2() override { return m_memo2; }
    SupportFiles& supportFiles() override;
    DatabaseList& databases() override;
    BackupSchedule& schedule() override;
    ScheduledShutdown& shutdown() override;
    void tell(const QString& line) override;

private:
    Settings m_settings;
    Paths m_paths;
    ActivityLog m_log;
    SystemClock m_clock;
    NullProgress m_gauge;
    EventLoopYield m_yield;
    RegionalFormats m_formats;
    StderrReporter m_reporter;
    std::unique_ptr<Platform> m_platform;
    Connection m_db;
    JobContext m_context;
    QString m_iniPath;
    SmtpSender m_mailSender;
    PlainAlertMemo m_memo2;
    MailBackupAlerts m_backupAlerts;
    BackupState m_backupState{m_log, &m_reporter};
    QStringList m_scriptFolders;
    MailQueue m_mailQueue;
    std::unique_ptr<CurlDownloader> m_downloader;
    std::unique_ptr<SupportFiles> m_supportFiles;
    std::unique_ptr<DatabaseList> m_databases;
    std::unique_ptr<BackupSchedule> m_schedule;
};

void printLine(FILE* stream, const QString& line);

} // namespace sentinora
