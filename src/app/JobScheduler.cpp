#include "JobScheduler.h"

#include "ClockTexts.h"
#include "RunningJobs.h"
#include "config/BackupSchedule.h"
#include "config/Paths.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/JobContext.h"
#include "core/RegionalFormats.h"
#include "db/Connection.h"
#include "jobs/JobCatalogue.h"
#include "offsite/OffsiteUpkeep.h"
#include "offsite/RemoteSettings.h"
#include "stock/StockRun.h"
#include "verify/VerifyLauncher.h"

#include <QScopeGuard>
#include <utility>

namespace sentinora {
namespace {

QDateTime nextTimeOfDay(const QDateTime& now, const QTime& time)
{
    QDateTime due(now.date(), time);
    if (due <= now)
        due = due.addDays(1);
    return due;
}

const QTime branchStockHour(6, 0);

} // namespace

JobScheduler::JobScheduler(JobTable& jobs, JobContext& ctx, const Connection& db, BackupSchedule& schedule,
                           QObject* parent)
    : QObject(parent), m_jobs(jobs), m_ctx(ctx), m_db(db), m_schedule(schedule)
{
    // A new backup period counts from the moment it was read.
    connect(&m_schedule, &BackupSchedule::changed, this,
            [this] { m_timers.Timer1.rearm(m_schedule.periodMs()); });
    connect(&m_ageTimer, &WindowTimer::timeout, this, &JobScheduler::ageCheck);
    connect(&m_offsiteTimer, &WindowTimer::timeout, this, &JobScheduler::offsiteUpkeep);
}

JobScheduler::~JobScheduler() = default;

void JobScheduler::setShutdownCheck(ShutdownCheck check, std::function<QString()> shutdownHour)
{
    m_shutdownCheck = std::move(check);
    m_shutdownHour = std::move(shutdownHour);
}

void JobScheduler::attach(const RunningJobs* running, std::unique_ptr<VerifyLauncher> verify)
{
    m_running = running;
    // The next stock run comes one hour after this one ends, and the hourly
    // run goes on even when the run failed.
    m_jobs.wrap(JobId::Estoque, [this](JobTable::Job job) -> JobTable::Job {
        return [this, job = std::move(job)] {
            m_timers.tmEstoque.setEnabled(false);
            const auto rearm = qScopeGuard([this] { m_timers.tmEstoque.rearm(stockRunInterval); });
            job();
        };
    });
    // A pass ended by an error (a lost connection, say) must not stop the
    // mail for good: the next tick tries again.
    m_jobs.wrap(JobId::Email, [this](JobTable::Job job) -> JobTable::Job {
        return [this, job = std::move(job)] {
            m_timers.tmEmail.setEnabled(false);
            const auto enableAgain = qScopeGuard([this] { m_timers.tmEmail.setEnabled(true); });
            job();
        };
    });
    m_verify = std::move(verify);
    if (m_verify) {
        connect(m_verify.get(), &VerifyLauncher::started, this,
                [this] { emit outsideStarted(JobId::Verificar); });
        connect(m_verify.get(), &VerifyLauncher::finished, this, [this](int exitCode) {
            emit outsideEnded(JobId::Verificar, exitCode == 0,
                              exitCode == 0  ? QString()
                              : exitCode < 0 ? QStringLiteral("não iniciada ou interrompida")
                                             : QStringLiteral("terminou com o código %1").arg(exitCode));
        });
    }
}

bool JobScheduler::mayRun(JobId id) const
{
    return !catalogueJob(id).serverOnly || m_db.isLocalServer();
}

void JobScheduler::periodicBackup()
{
    // An error of the backup cycle ends the handler before the field repair.
    if (!mayRun(JobId::Backup))
        return;
    m_ctx.log.append(m_ctx.formats.time(m_ctx.clock.now().time()) + QStringLiteral(" BACKUP"));
    m_jobs.run(JobId::Backup);
    m_jobs.run(JobId::CorrigeCampos);
}

void JobScheduler::hourlyStock()
{
    if (!m_running || !m_running->running(JobId::Estoque))
        m_jobs.run(JobId::Estoque);
}

void JobScheduler::mailPass()
{
    m_jobs.run(JobId::Email);
}

void JobScheduler::branchMinute()
{
    // Tested on the minute: a run that ends while the clock still reads
    // 06:00 is followed by another one at the next tick.
    if (isBranchStockMinute(m_ctx.clock.now().time())) {
        m_timers.tmFiliais.setEnabled(false);
        try {
            m_jobs.run(JobId::Filiais);
        } catch (const std::exception&) {
            // The daily run goes on the next morning whatever happened; its
            // failure is in the log and the job's record.
        }
    }
    m_timers.tmFiliais.setEnabled(true);
}

void JobScheduler::shutdownSequence()
{
    m_jobs.run(JobId::Desligar);
}

void JobScheduler::everySecond(const ClockTick& tick)
{
    if (m_shutdownCheck)
        m_shutdownCheck(tick);
    emit clockTicked();
}

void JobScheduler::ageCheck()
{
    if (!mayRun(JobId::Idade))
        return;
    try {
        m_jobs.run(JobId::Idade);
    } catch (const std::exception& error) {
        // Already mailed and recorded: the hour's check needs no box.
        m_ctx.log.append(errorText(error));
    }
}

void JobScheduler::offsiteUpkeep()
{
    if (!RemoteSettings::readFile(m_schedule.iniPath()).enabled())
        return;
    const std::pair<JobId, QString> steps[] = {{JobId::RemotoLimpeza, OffsiteUpkeep::forgetStep},
                                               {JobId::RemotoConferencia, OffsiteUpkeep::checkStep}};
    for (const auto& [id, step] : steps) {
        if (!mayRun(id) || !OffsiteUpkeep::due(m_ctx.paths.stateFile(), step, m_ctx.clock.now()))
            continue;
        try {
            m_jobs.run(id);
        } catch (const std::exception& error) {
            // Logged, recorded and mailed: the next day tries again.
            m_ctx.log.append(errorText(error));
        }
    }
}

const WindowTimer* JobScheduler::timerOf(JobId id) const
{
    switch (id) {
    case JobId::Backup:
        return &m_timers.Timer1;
    case JobId::Estoque:
        return &m_timers.tmEstoque;
    case JobId::Email:
        return &m_timers.tmEmail;
    case JobId::Suporte:
        return &m_timers.Timer8;
    case JobId::Vigia:
        return &m_timers.TestesDiversos;
    case JobId::Idade:
        return &m_ageTimer;
    case JobId::RemotoLimpeza:
    case JobId::RemotoConferencia:
        return &m_offsiteTimer;
    default:
        return nullptr;
    }
}

QList<DueJob> JobScheduler::nextDue(const QDateTime& now) const
{
    QList<DueJob> due;
    for (const CatalogueJob& job : jobCatalogue()) {
        const bool byItself = job.timing == JobTiming::Period || job.timing == JobTiming::Daily;
        if (!byItself || !job.inAgent || (!m_jobs.bound(job.id) && !job.apart))
            continue;
        QDateTime when;
        if (!mayRun(job.id)) {
            // Not the server: it does not run by itself here.
        } else if (const WindowTimer* timer = timerOf(job.id)) {
            if (timer->isEnabled())
                when = now.addMSecs(timer->interval());
        } else if (job.id == JobId::Filiais) {
            when = nextTimeOfDay(now, branchStockHour);
        } else if (job.id == JobId::Desligar) {
            const QTime hour =
                QTime::fromString(m_shutdownHour ? m_shutdownHour() : QString(), QStringLiteral("HH:mm:ss"));
            if (hour.isValid())
                when = nextTimeOfDay(now, hour);
        } else if (job.id == JobId::Verificar) {
            if (!m_verify || !m_verify->settings().enabled())
                continue;
            when = nextTimeOfDay(now, m_verify->settings().hour);
        } else {
            continue; // no timer of this scheduler runs it
        }
        due.append({job.name, when});
    }
    return due;
}

} // namespace sentinora
