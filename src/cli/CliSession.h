#pragma once

#include "backup/BackupState.h"
#include "backup/MailBackupAlerts.h"
#include "config/Paths.h"
#include "config/Settings.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/JobContext.h"
#include "core/JobServices.h"
#include "core/RegionalFormats.h"
#include "db/Connection.h"
#include "mail/PlainAlertMemo.h"
#include "mail/SmtpSender.h"
#include "system/Platform.h"

#include <QString>
#include <functional>
#include <memory>

namespace sentinora {

// Writes messages on standard error instead of opening a box nobody sees,
// and counts the errors and failures of the job: any of them makes the
// job's exit status 1.
class StderrReporter final : public Reporter
{
public:
    void warn(const QString& text) override;
    void error(const QString& text) override;
    void record(const QString& failure) override;

    int failures() const { return m_failures; }

private:
    int m_failures = 0;
};

// Everything one headless job run needs: the settings, the main connection
// (connected with the fallback passwords), and the activity log printed on
// standard output as it grows.
class CliSession
{
public:
    // `iniPath` is the settings file the agent reads its backup numbers from.
    CliSession(Settings settings, Paths paths, QString iniPath);
    ~CliSession();

    // The connect sequence; throws Error when every password fails.
    void connect();

    JobContext& context() { return m_context; }
    Connection& db() { return m_db; }
    const Settings& settings() const { return m_settings; }
    const Paths& paths() const { return m_paths; }
    const QString& iniPath() const { return m_iniPath; }
    MailSender& mailSender() { return m_mailSender; }
    // Memo2 of the window: where the alert mails are composed.
    AlertMemo& memo2() { return m_memo2; }
    // The backup cycle's alerts, sent by mail.
    BackupAlerts& backupAlerts() { return m_backupAlerts; }
    BackupState& backupState() { return m_backupState; }
    // The errors and failures the job reported so far.
    int failures() const { return m_reporter.failures(); }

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
};

void printLine(FILE* stream, const QString& line);

} // namespace sentinora
