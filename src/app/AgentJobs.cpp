/*
 * Builds the agent's job host: the constructor creates the services the catalogue's jobs reach
 * through the JobHost accessors, binds the agent's jobs into the controller's job table, hooks the
 * shutdown check into the scheduler and, last, starts counting the jobs under way. Each accessor
 * returns a reference to an object owned here or by the TfrmSentinora controller, so the
 * references stay good for as long as this host does. The construction order is needed because
 * later objects take earlier ones by reference: the alert sender and memo come before the backup
 * alerts, the downloader before the support files, and the database list and running-job set
 * before the shutdown.
 */
#include "AgentJobs.h"

#include "TfrmSentinora.h"
#include "backup/BackupState.h"
#include "db/DatabaseWalk.h"
#include "jobs/JobCatalogue.h"
#include "jobs/MailBackupAlerts.h"
#include "mail/MailQueue.h"
#include "mail/SmtpSender.h"
#include "shutdown/ScheduledShutdown.h"
#include "support/CurlDownloader.h"
#include "support/SupportFiles.h"
#include "ui/GaugeProgress.h"
#include "ui/MainWindow.h"
#include "ui/Memo2AlertMemo.h"
#include "ui_MainWindow.h"
#include "verify/VerifyLauncher.h"

#include <QScopeGuard>
#include <QThread>

namespace sentinora {

AgentJobs::AgentJobs(TfrmSentinora& frm) : m_frm(frm)
{
    JobContext& ctx = frm.context();
    Ui::MainWindow& ui = frm.window().ui();

    // The queue and the alerts each keep a session of their own: an alert
    // may be sent from a backup that runs in a breath of the mail pass.
    m_alertSender = std::make_unique<SmtpSender>(ctx.settings.mail, SmtpLimits{}, &ctx.yield);
    m_queueSender = std::make_unique<SmtpSender>(ctx.settings.mail, SmtpLimits{}, &ctx.yield);
    m_memo2 = std::make_unique<Memo2AlertMemo>(*ui.Memo2);
    m_mailQueue = std::make_unique<MailQueue>();
    m_backupAlerts = std::make_unique<MailBackupAlerts>(ctx, *m_alertSender, *m_memo2);
    m_backup = std::make_unique<BackupState>(ctx.log);
    m_backup->showPath = [&ui](const QString& path) { ui.edtCaminho->setText(path); };
    m_pb = std::make_unique<GaugeProgress>(*ui.pb);
    m_databases = std::make_unique<DatabaseList>(frm.UniConnection1());
    m_downloader = std::make_unique<CurlDownloader>(ctx.settings.download, &ctx.yield);
    m_supportFiles = std::make_unique<SupportFiles>(ctx, *m_downloader);
    // The wait before the shutdown blocks the thread on purpose: no timer or
    // click runs in those six seconds.
    m_shutdown = std::make_unique<ScheduledShutdown>(
        ctx, *m_databases, frm.timers().Timer3,
        ShutdownHooks{[this] {
                          // The shutdown's backup hook raises beforeShutdown only while
                          // btnBKPClick runs; the scope guard lowers it again even when the click
                          // throws. The other two hooks sleep the calling thread and list the
                          // names of the jobs still running.
                          m_backup->beforeShutdown = true;
                          const auto after = qScopeGuard([this] { m_backup->beforeShutdown = false; });
                          m_frm.btnBKPClick();
                      },
                      [](int ms) { QThread::msleep(ulong(ms)); }, [this] { return m_running.names(); }});

    JobTable& jobs = frm.jobs();
    for (const CatalogueJob& job : jobCatalogue()) {
        // Only catalogue jobs marked inAgent and not apart are bound here; the rest stay unbound
        // in the table. The run function is copied into the lambda, which calls it with this host.
        if (job.inAgent && !job.apart)
            jobs.bind(job.id, [this, run = job.run] { run(*this); });
    }
    JobScheduler& scheduler = frm.scheduler();
    // The shutdown time is read from edtHora on each tick, not once at start, so an edit to the
    // field takes effect on the next check.
    scheduler.setShutdownCheck(
        [this, &ui](const ClockTick& tick) { m_shutdown->check(ui.edtHora->text(), tick); },
        [&ui] { return ui.edtHora->text(); });
    scheduler.attach(&m_running,
                     makeVerifyLauncher(ctx, frm.schedule().iniPath(), catalogueJob(JobId::Verificar).name));
    // Last, so that every job bound above counts while it runs.
    m_running.track(jobs);
}

AgentJobs::~AgentJobs() = default;

JobContext& AgentJobs::context()
{
    // The context belongs to the controller, not to this host.
    return m_frm.context();
}

BackupState& AgentJobs::backupState()
{
    return *m_backup;
}

Progress& AgentJobs::backupGauge()
{
    return *m_pb;
}

BackupAlerts& AgentJobs::backupAlerts()
{
    return *m_backupAlerts;
}

MailSender& AgentJobs::alertSender()
{
    return *m_alertSender;
}

MailSender& AgentJobs::queueSender()
{
    return *m_queueSender;
}

MailQueue& AgentJobs::mailQueue()
{
    return *m_mailQueue;
}

AlertMemo& AgentJobs::memo2()
{
    return *m_memo2;
}

SupportFiles& AgentJobs::supportFiles()
{
    return *m_supportFiles;
}

DatabaseList& AgentJobs::databases()
{
    return *m_databases;
}

BackupSchedule& AgentJobs::schedule()
{
    return m_frm.schedule();
}

ScheduledShutdown& AgentJobs::shutdown()
{
    return *m_shutdown;
}

} // namespace sentinora
