#pragma once

#include "JobTable.h"
#include "backup/ArchiveCheck.h"
#include "config/MonitorSettings.h"
#include "core/WindowTimer.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <map>
#include <memory>

namespace sentinora {

class Heartbeat;
class JobScheduler;
class OperationalLog;
class TfrmSentinora;
struct ServerStatus;

// What the agent tells the shop's monitoring ([Monitoramento]): the metrics
// file for the node exporter's text-file collector, rewritten at start,
// after every job and every 5 minutes from the same reading as `estado`
// (the backups on disk, the main connection's figures, the state file);
// and the heartbeat pings at the start and end of the backup pass (of every
// job with AvisoTarefas=sim). A failure of either is one warning line,
// said again at most once an hour.
class AgentMonitoring
{
public:
    static constexpr quint32 rewriteMs = 5 * 60 * 1000;

    AgentMonitoring(TfrmSentinora& frm, QString settingsFile, MonitorSettings settings, OperationalLog& ops);
    ~AgentMonitoring();
    AgentMonitoring(const AgentMonitoring&) = delete;
    AgentMonitoring& operator=(const AgentMonitoring&) = delete;

    // Follows every job of `jobs` (wrap after the job recorder, so the state
    // file holds a run's end when the metrics are written) and those
    // `scheduler` starts in processes of their own.
    void follow(JobTable& jobs, JobScheduler& scheduler);
    // The first metrics file, and the 5-minute timer.
    void start();
    // Reads the status and writes the metrics file now.
    void rewrite();

    Heartbeat* heartbeat() const { return m_heartbeat.get(); }

private:
    struct Run
    {
        JobId id;
        bool pinged = false;
        QStringList lines; // the run's activity-log lines, the last ones
    };
    bool pings(JobId id) const;
    void began(JobId id);
    // `error`: the one that ended the run, when one did.
    void ended(JobId id, bool threw, const QString& error);
    void warnOnce(const QString& line);

    TfrmSentinora& m_frm;
    QString m_settingsFile;
    MonitorSettings m_settings;
    OperationalLog& m_ops;
    ArchiveCheck m_archives{120000, true};
    std::unique_ptr<Heartbeat> m_heartbeat;
    WindowTimer m_timer;
    QList<Run> m_runs; // the jobs under way, innermost last
    bool m_writing = false;
    std::map<QString, QDateTime> m_warned; // warning line → when last said
};

} // namespace sentinora
