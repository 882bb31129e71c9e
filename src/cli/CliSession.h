#pragma once

#include "backup/BackupState.h"
#include "config/Paths.h"
#include "config/Settings.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/JobContext.h"
#include "core/JobServices.h"
#include "core/RegionalFormats.h"
#include "db/Connection.h"
#include "system/Platform.h"

#include <functional>
#include <memory>

#include <QString>

namespace sentinora {

// Writes messages on standard error instead of opening a box nobody sees.
class StderrReporter final : public Reporter
{
public:
    void warn(const QString& text) override;
    void error(const QString& text) override;
};

class BackupAlerts;

// Makes the alerts the backup cycle raises (the mail subsystem's disk-space
// check and backup alert) for a session's context.
using BackupAlertsFactory = std::function<std::unique_ptr<BackupAlerts>(JobContext&)>;

// Everything one headless job run needs: the settings, the main connection
// (connected with the fallback passwords), and the activity log printed on
// standard output as it grows.
class CliSession
{
public:
    // `iniPath` is the settings file the agent reads its backup numbers
    // from; `backupAlerts` makes the alerts of the backup cycle.
    CliSession(Settings settings, Paths paths, QString iniPath, BackupAlertsFactory backupAlerts);
    ~CliSession();

    // The connect sequence; throws Error when every password fails.
    void connect();

    JobContext& context() { return m_context; }
    Connection& db() { return m_db; }
    const Settings& settings() const { return m_settings; }
    const Paths& paths() const { return m_paths; }
    const QString& iniPath() const { return m_iniPath; }
    // The backup cycle's alerts; throws Error when this session has none.
    BackupAlerts& backupAlerts();
    BackupState& backupState() { return m_backupState; }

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
    BackupAlertsFactory m_makeBackupAlerts;
    std::unique_ptr<BackupAlerts> m_backupAlerts;
    BackupState m_backupState{m_log};
};

void printLine(FILE* stream, const QString& line);

} // namespace sentinora
