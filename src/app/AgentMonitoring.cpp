/*
 * Follows each run of the agent's jobs: the job table's jobs are wrapped, and the scheduler's
 * outside jobs are signalled, so that each start pushes a Run and each end pops the innermost Run
 * with the same id. While a heartbeat exists, every activity-log line is added to all open runs.
 * When a pinged run ends, the heartbeat is told success or failure, from the exception or from the
 * job's record in the state file. After every end, and on the 5-minute timer, rewrite reads the
 * configured status and writes the metrics file. Failures turn into warnings that are said again
 * at most hourly.
 */
#include "AgentMonitoring.h"

#include "JobScheduler.h"
#include "OperationalLog.h"
#include "TfrmSentinora.h"
#include "core/ActivityLog.h"
#include "core/BuildInfo.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/JobStateFile.h"
#include "jobs/JobCatalogue.h"
#include "status/ServerStatus.h"
#include "status/StatusMetrics.h"
#include "status/StatusReading.h"
#include "support/Heartbeat.h"

#include <exception>

namespace sentinora {
namespace {

// Each run keeps only its last 200 log lines; the oldest is dropped as each new one arrives.
constexpr int keptLines = 200;

} // namespace

AgentMonitoring::AgentMonitoring(TfrmSentinora& frm, QString settingsFile, MonitorSettings settings,
                                 OperationalLog& ops)
    : m_frm(frm), m_settingsFile(std::move(settingsFile)), m_settings(std::move(settings)), m_ops(ops),
      m_timer(rewriteMs, false)
{
    // Without a heartbeat URL there is no heartbeat, so pings() is always false and no log lines
    // are collected.
    if (!m_settings.heartbeatUrl.isEmpty())
        m_heartbeat = std::make_unique<Heartbeat>(m_settings.heartbeatUrl, m_settings.caFile,
                                                  Heartbeat::Limits{}, frm.context().clock,
                                                  [&ops](const QString& line) { ops.warning(line); });
    QObject::connect(&m_timer, &WindowTimer::timeout, &m_timer, [this] { rewrite(); });
    QObject::connect(&frm.context().log, &ActivityLog::lineAppended, &m_timer,
                     [this](const QString& line, ActivityLog::Priority) {
                         if (m_runs.isEmpty() || !m_heartbeat)
                             return;
                         // A nested job's lines belong to the run it breathes in too.
                         for (Run& run : m_runs) {
                             run.lines.append(line);
                             if (run.lines.size() > keptLines)
                                 run.lines.removeFirst();
                         }
                     });
}

AgentMonitoring::~AgentMonitoring() = default;

void AgentMonitoring::follow(JobTable& jobs, JobScheduler& scheduler)
{
    // The wrapper calls ended with threw=true, and any message, before it rethrows, so every began
    // is matched by an ended whatever the job throws.
    jobs.wrapAll([this](JobId id, JobTable::Job job) -> JobTable::Job {
        return [this, id, job = std::move(job)] {
            began(id);
            try {
                job();
            } catch (const Error& error) {
                ended(id, true, error.message());
                throw;
            } catch (const std::exception& error) {
                ended(id, true, errorText(error));
                throw;
            } catch (...) {
                ended(id, true, {});
                throw;
            }
            ended(id, false, {});
        };
    });
    // Outside runs share the same stack as in-process ones; their succeeded flag is inverted into
    // threw.
    QObject::connect(&scheduler, &JobScheduler::outsideStarted, &m_timer, [this](JobId id) { began(id); });
    QObject::connect(&scheduler, &JobScheduler::outsideEnded, &m_timer,
                     [this](JobId id, bool succeeded, const QString& message) {
                         // The recorder, connected first, has written its end.
                         ended(id, !succeeded, message);
                     });
}

void AgentMonitoring::start()
{
    // The first write happens before the timer is enabled. With no metrics folder, neither
    // happens, and rewrite also returns at once.
    if (!m_settings.metricsFolder.isEmpty()) {
        m_ops.info(QStringLiteral("Métricas: ") + MetricsFile(m_settings.metricsFolder).path());
        rewrite();
        m_timer.setEnabled(true);
    }
    if (m_heartbeat)
        m_ops.info(QStringLiteral("Aviso de execução: ") +
                   MonitorSettings::shownUrl(m_settings.heartbeatUrl) +
                   (m_settings.heartbeatEveryJob ? QStringLiteral(" (todas as tarefas)")
                                                 : QStringLiteral(" (backup)")));
}

bool AgentMonitoring::pings(JobId id) const
{
    return m_heartbeat && (m_settings.heartbeatEveryJob || id == JobId::Backup);
}

void AgentMonitoring::began(JobId id)
{
    // Whether to ping is decided at the start, so ended pings only the runs that sent a started
    // ping.
    Run run{id, pings(id), {}};
    if (run.pinged)
        m_heartbeat->started();
    m_runs.append(run);
}

void AgentMonitoring::ended(JobId id, bool threw, const QString& error)
{
    // The innermost run of `id`: a run in another process may end while a
    // job of this one is under way.
    Run run{id, false, {}};
    // The search runs from the end. For example, with runs [Backup, Verificar, Backup], ending
    // Backup removes index 2. If no run matches, the default run stays unpinged and only rewrite
    // follows.
    for (qsizetype i = m_runs.size() - 1; i >= 0; --i) {
        if (m_runs[i].id == id) {
            run = m_runs.takeAt(i);
            break;
        }
    }
    if (run.pinged) {
        bool failed = threw;
        if (!failed) {
            // A run that went on from failures is recorded as failed.
            const QString& name = catalogueJob(id).name;
            try {
                // Every record with the job's name sets failed in turn, so the last one wins. An
                // unreadable state file is warned about and the run counts as succeeded.
                for (const JobRecord& record : JobStateFile(m_frm.context().paths.stateFile()).jobs()) {
                    if (record.name == name)
                        failed = record.outcome == JobRecord::Outcome::Failed;
                }
            } catch (const Error& error) {
                warnOnce(QStringLiteral("Aviso de execução: arquivo de estado ilegível: ") + error.message());
            }
        }
        if (failed) {
            const Settings& s = m_frm.context().settings;
            // The fallback, main and mail passwords go to failureBody together with the run's
            // lines.
            QStringList secrets = s.connection.fallbackPasswords;
            secrets << s.connection.password << s.mail.password;
            // The error that ended it reaches the log only after this.
            if (!error.isEmpty())
                run.lines.append(QStringLiteral("Tarefa %1: %2").arg(catalogueJob(id).name, error));
            m_heartbeat->failed(Heartbeat::failureBody(run.lines, secrets));
        } else {
            m_heartbeat->succeeded();
        }
    }
    rewrite();
}

void AgentMonitoring::rewrite()
{
    if (m_settings.metricsFolder.isEmpty() || m_writing)
        return;
    // A rewrite called while another is still under way returns at once.
    m_writing = true;
    const JobContext& ctx = m_frm.context();
    ServerStatus status;
    status.now = ctx.clock.now();
    status.settingsFile = m_settingsFile;
    try {
        readConfiguredStatus(status, ctx.settings, ctx.paths, m_frm.schedule().horasBkp(), m_archives,
                             [this](ServerStatus& s) -> Connection* {
                                 // The main connection is used only when it is open; otherwise
                                 // serverError records "sem conexão" and no connection is given.
                                 if (m_frm.UniConnection1().isOpen())
                                     return &m_frm.UniConnection1();
                                 s.serverError = QStringLiteral("sem conexão");
                                 return nullptr;
                             });
        MetricsFile(m_settings.metricsFolder).write(statusMetrics(status, buildinfo::version()));
    } catch (const Error& error) {
        warnOnce(error.message());
    } catch (const std::exception& error) {
        warnOnce(QStringLiteral("métricas não gravadas: ") + errorText(error));
    }
    m_writing = false;
}

void AgentMonitoring::warnOnce(const QString& line)
{
    const QDateTime now = m_frm.context().clock.now();
    auto it = m_warned.find(line);
    // The same line is held back for under an hour after it was last said. For example, said at
    // 10:00, it is skipped at 10:30 and said again at 11:00, since secsTo is 3600 there. A stored
    // time later than now does not hold the line back.
    if (it != m_warned.end() && it->second <= now && it->second.secsTo(now) < 3600)
        return;
    m_warned[line] = now;
    m_ops.warning(line);
}

} // namespace sentinora
