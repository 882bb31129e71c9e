/*
 * Reports job activity and liveness to the service manager through sd_notify. follow wraps every
 * bound job and connects to the scheduler's outside-process signals, and all of them feed started
 * and ended. Those keep a per-name depth, so nested runs of one job count once, and resend the
 * status line on every change. The scheduler's clock tick drives keepAlive, and ready sends
 * READY=1 and starts the keep-alive timer once start-up is over.
 */
#include "ServiceNotifier.h"

#include "JobScheduler.h"
#include "core/Clock.h"
#include "jobs/JobCatalogue.h"

#include <QStringList>
#include <systemd/sd-daemon.h>

namespace sentinora {
namespace {

void notify(const QString& state)
{
    // Nothing to tell outside a notify service; a manager that went away
    // is no reason to stop working.
    sd_notify(0, state.toUtf8().constData());
}

QString clockText(const QDateTime& time)
{
    return time.toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

ServiceNotifier::ServiceNotifier(const Clock& clock) : m_clock(clock)
{
    // sd_watchdog_enabled reports microseconds: 30000000 µs is kept as 30000 ms, and 0 stays when
    // the watchdog is off.
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) > 0)
        m_watchdogMs = qint64(usec / 1000);
}

void ServiceNotifier::follow(JobTable& jobs, JobScheduler& scheduler)
{
    jobs.wrapAll([this](JobId id, JobTable::Job job) -> JobTable::Job {
        return [this, name = catalogueJob(id).name, job = std::move(job)] {
            started(name);
            // The destructor calls ended even when the job throws, so a job whose error escapes
            // still leaves the status line.
            struct Ending
            {
                ServiceNotifier* notifier;
                const QString& name;
                ~Ending() { notifier->ended(name); }
            } ending{this, name};
            job();
        };
    });
    QObject::connect(&scheduler, &JobScheduler::outsideStarted, &scheduler,
                     [this](JobId id) { started(catalogueJob(id).name); });
    QObject::connect(&scheduler, &JobScheduler::outsideEnded, &scheduler,
                     [this](JobId id, bool, const QString&) { ended(catalogueJob(id).name); });
    QObject::connect(&scheduler, &JobScheduler::clockTicked, &scheduler, [this] { keepAlive(); });
}

void ServiceNotifier::ready()
{
    notify(QStringLiteral("READY=1\nSTATUS=") + statusText(m_running, m_lastEnded, m_lastEnd));
    if (m_watchdogMs > 0) {
        notify(QStringLiteral("WATCHDOG=1"));
        m_sinceKeepAlive.start();
    }
}

void ServiceNotifier::keepAlive()
{
    // With a 30000 ms watchdog a keep-alive goes out at most every 10000 ms, however often the
    // clock ticks; a timer that ready never started lets the first tick send.
    if (m_watchdogMs <= 0 || (m_sinceKeepAlive.isValid() && m_sinceKeepAlive.elapsed() < m_watchdogMs / 3))
        return;
    notify(QStringLiteral("WATCHDOG=1"));
    m_sinceKeepAlive.start();
}

QString ServiceNotifier::statusText(const std::map<QString, QDateTime>& running, const QString& lastEnded,
                                    const QDateTime& lastEnd)
{
    if (!running.empty()) {
        QStringList jobs;
        for (const auto& [name, start] : running)
            jobs.append(QStringLiteral("%1 (desde %2)").arg(name, clockText(start)));
        return QStringLiteral("Em andamento: ") + jobs.join(QStringLiteral(", "));
    }
    if (lastEnded.isEmpty())
        return QStringLiteral("Aguardando a próxima tarefa");
    return QStringLiteral("Aguardando a próxima tarefa; a última, %1, terminou às %2")
        .arg(lastEnded, clockText(lastEnd));
}

void ServiceNotifier::started(const QString& name)
{
    // Only the outermost run of a name records its start: a nested start takes the depth from 1 to
    // 2 and keeps the first time.
    if (m_depth[name]++ == 0)
        m_running[name] = m_clock.now();
    sendStatus();
}

void ServiceNotifier::ended(const QString& name)
{
    const auto depth = m_depth.find(name);
    // An end with no recorded start is ignored, and an inner end only lowers the depth, so the job
    // leaves the status only when its last run ends.
    if (depth == m_depth.end() || --depth->second > 0)
        return;
    m_depth.erase(depth);
    m_running.erase(name);
    m_lastEnded = name;
    m_lastEnd = m_clock.now();
    sendStatus();
}

void ServiceNotifier::sendStatus()
{
    notify(QStringLiteral("STATUS=") + statusText(m_running, m_lastEnded, m_lastEnd));
}

} // namespace sentinora
