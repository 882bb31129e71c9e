#pragma once

#include "JobTable.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <map>

namespace sentinora {

class Clock;
class JobScheduler;

// Tells the service manager how the agent is doing, when it runs as a
// systemd service of Type=notify (NOTIFY_SOCKET set; elsewhere every call
// does nothing): ready once the settings are read and the server answered,
// a keep-alive from the clock tick while the watchdog is on (a loop that
// stops ticking is killed and restarted by systemd), and a status line with
// the jobs under way, shown by "systemctl status sentinora".
class ServiceNotifier
{
public:
    explicit ServiceNotifier(const Clock& clock);
    ServiceNotifier(const ServiceNotifier&) = delete;
    ServiceNotifier& operator=(const ServiceNotifier&) = delete;

    // Follows every job of `jobs` and those `scheduler` starts in processes
    // of their own, and sends a keep-alive on its clock tick.
    void follow(JobTable& jobs, JobScheduler& scheduler);

    // Start-up is over: the agent is serving.
    void ready();
    // The loop is alive: sent at most every third of the watchdog's time.
    void keepAlive();

    // The status line for the jobs under way (name: start), as sent.
    static QString statusText(const std::map<QString, QDateTime>& running, const QString& lastEnded,
                              const QDateTime& lastEnd);

private:
    void started(const QString& name);
    void ended(const QString& name);
    void sendStatus();

    const Clock& m_clock;
    std::map<QString, QDateTime> m_running; // jobs under way, by name, with their start
    std::map<QString, int> m_depth;         // a job nested in its own breath counts once
    QString m_lastEnded;
    QDateTime m_lastEnd;
    qint64 m_watchdogMs = 0; // 0: no watchdog
    QElapsedTimer m_sinceKeepAlive;
};

} // namespace sentinora
