#pragma once

#include "JobTable.h"
#include "ShellTimers.h"
#include "core/ClockCrossing.h"
#include "core/WindowTimer.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace sentinora {

class BackupSchedule;
class Connection;
class RunningJobs;
class VerifyLauncher;
struct JobContext;

// One job the agent will run by itself, and when it is next due.
struct DueJob
{
    QString name;
    QDateTime due; // invalid: not due by itself (not the server, no shutdown hour)
};

// When the agent's jobs run by themselves: the controller's timers, the
// 06:00 branch run, the shutdown check of every second, the hourly backup-age
// check and the daily test restore. The window controller's timer handlers
// come here; what each one decides (is this the server, is the run still
// going, is it the minute) is decided here, and the jobs run from the job
// table. The jobs take no timer: the stock run and the mail pass get theirs
// re-armed here when they end, however they end.
class JobScheduler : public QObject
{
    Q_OBJECT
public:
    JobScheduler(JobTable& jobs, JobContext& ctx, const Connection& db, BackupSchedule& schedule,
                 QObject* parent = nullptr);
    ~JobScheduler() override;

    ShellTimers& timers() { return m_timers; }
    const WindowTimer& ageTimer() const { return m_ageTimer; }

    // The shutdown check of every second, and the hour it checks against
    // (edtHora, "HH:mm:ss"; empty: none).
    using ShutdownCheck = std::function<void(const ClockTick& tick)>;
    void setShutdownCheck(ShutdownCheck check, std::function<QString()> shutdownHour);

    // Wires what the program's subsystems bound: the stock run and the mail
    // pass re-arm their timers, and the test restore runs at its hour.
    // `running` tells whether a job is under way.
    void attach(const RunningJobs* running, std::unique_ptr<VerifyLauncher> verify);

    // Timer1: the periodic backup, then the product field repair.
    void periodicBackup();
    // tmEstoque: the hourly stock run, unless one is under way.
    void hourlyStock();
    // tmEmail: one pass of the mail queue.
    void mailPass();
    // tmFiliais: the branch stock at 06:00.
    void branchMinute();
    // Timer3: the shutdown sequence.
    void shutdownSequence();
    // Timer2: the shutdown check, from the clock's last two ticks; then
    // clockTicked.
    void everySecond(const ClockTick& tick);
    // The hourly backup-age check.
    void ageCheck();
    // The hourly look at the off-site copies' clean-up and check: each
    // runs when due (OffsiteUpkeep::due) and [Remoto] names a repository.
    void offsiteUpkeep();

    // Whether `id` may run by itself here: a job of the server only runs
    // where the main connection's server is this machine.
    bool mayRun(JobId id) const;

    // When each job that runs by itself is next due, counted from `now`
    // just after start-up, in the catalogue's order.
    QList<DueJob> nextDue(const QDateTime& now) const;

signals:
    // A job that runs in a process of its own began, or ended.
    void outsideStarted(JobId id);
    void outsideEnded(JobId id, bool succeeded, const QString& message);
    // The clock ticked (every second, also inside a long job's breaths):
    // the event loop is alive.
    void clockTicked();

private:
    const WindowTimer* timerOf(JobId id) const;

    JobTable& m_jobs;
    JobContext& m_ctx;
    const Connection& m_db;
    BackupSchedule& m_schedule;
    ShellTimers m_timers;
    WindowTimer m_ageTimer{3600000, true};
    WindowTimer m_offsiteTimer{3600000, true};
    const RunningJobs* m_running = nullptr;
    ShutdownCheck m_shutdownCheck;
    std::function<QString()> m_shutdownHour;
    std::unique_ptr<VerifyLauncher> m_verify;
};

} // namespace sentinora
