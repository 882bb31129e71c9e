#include "AgentJobs.h"

#include "TfrmSentinora.h"
#include "backup/AllDatabasesPass.h"
#include "backup/BackupCycle.h"
#include "backup/BackupState.h"
#include "backup/MailBackupAlerts.h"
#include "core/ActivityLog.h"
#include "db/DatabaseWalk.h"
#include "db/ProductFieldRepair.h"
#include "mail/MailQueue.h"
#include "mail/SmtpSender.h"
#include "shutdown/ScheduledShutdown.h"
#include "stock/BranchStock.h"
#include "stock/StockRun.h"
#include "support/CurlDownloader.h"
#include "support/SupportFiles.h"
#include "ui/GaugeProgress.h"
#include "ui/MainWindow.h"
#include "ui/Memo2AlertMemo.h"
#include "ui_MainWindow.h"
#include "verify/BackupAgeAlarm.h"
#include "verify/VerifyLauncher.h"

#include <QThread>

namespace sentinora {

AgentJobs::AgentJobs(TfrmSentinora& frm) : m_frm(frm)
{
    JobContext& ctx = frm.context();
    JobEntryPoints& jobs = frm.jobs();

    Ui::MainWindow& ui = frm.window().ui();

    jobs.btnEstoqueClick = [this, &ui] {
        sentinora::btnEstoqueClick(m_frm.context(), m_frm.timers().tmEstoque,
                                   [&ui] { ui.btnEstoque->setEnabled(true); });
    };
    jobs.Button4Click = [this] { sentinora::Button4Click(m_frm.context()); };
    jobs.Button5Click = [this] { sentinora::Button5Click(m_frm.context()); };
    jobs.RecalcularEstoqueFilial = [this] { sentinora::RecalcularEstoqueFilial(m_frm.context()); };
    jobs.CorrigeCampos = [this] { sentinora::CorrigeCampos(m_frm.UniConnection1()); };

    // The queue and the alerts each keep a session of their own: an alert
    // may be sent from a backup that runs in a breath of the mail pass.
    m_mailSender = std::make_unique<SmtpSender>(ctx.settings.mail, SmtpLimits{}, &ctx.yield);
    m_queueSender = std::make_unique<SmtpSender>(ctx.settings.mail, SmtpLimits{}, &ctx.yield);
    m_memo2 = std::make_unique<Memo2AlertMemo>(*ui.Memo2);
    m_mailQueue = std::make_unique<MailQueue>();
    jobs.EnviaEmail = [this] {
        m_mailQueue->EnviaEmail(m_frm.context(), *m_queueSender, m_frm.timers().tmEmail);
    };

    m_backupAlerts = std::make_unique<MailBackupAlerts>(ctx, *m_mailSender, *m_memo2);
    m_backup = std::make_unique<BackupState>(ctx.log);
    m_backup->showPath = [&ui](const QString& path) { ui.edtCaminho->setText(path); };
    m_pb = std::make_unique<GaugeProgress>(*ui.pb);
    jobs.btnBKPClick = [this] {
        sentinora::btnBKPClick(m_frm.context(), *m_backup, *m_pb, *m_backupAlerts,
                               m_frm.schedule().diasBkp());
    };

    m_databases = std::make_unique<DatabaseList>(frm.UniConnection1());
    m_allDatabases = std::make_unique<AllDatabasesPass>(ctx, *m_databases);
    jobs.Button1Click = [this] { m_allDatabases->Button1Click(); };

    m_downloader = std::make_unique<CurlDownloader>(ctx.settings.download, &ctx.yield);
    m_supportFiles = std::make_unique<SupportFiles>(ctx, *m_downloader);
    jobs.BaixarArquivosImportantes = [this] { m_supportFiles->BaixarArquivosImportantes(); };
    jobs.TestesDiversosTimer = [this] { m_supportFiles->TestesDiversosTimer(); };

    // The wait before the shutdown blocks the thread on purpose: no timer or
    // click runs in those six seconds.
    m_shutdown = std::make_unique<ScheduledShutdown>(ctx, *m_databases, frm.timers().Timer3,
                                                     ShutdownHooks{[this] { m_frm.btnBKPClick(); },
                                                                   [](int ms) { QThread::msleep(ulong(ms)); },
                                                                   [this] { return m_running.names(); }});
    jobs.shutdownCheck = [this, &ui] {
        // A copy: ticks nested in the check's backup move the controller's.
        const ClockTick tick = m_frm.clockTick();
        m_shutdown->check(ui.edtHora->text(), tick);
    };
    jobs.Timer3Timer = [this] { m_shutdown->Timer3Timer(); };

    m_verify = makeVerifyLauncher(ctx, frm.schedule().iniPath());
    m_ageAlarm = std::make_unique<BackupAgeAlarm>(ctx, *m_mailSender, *m_memo2);
    QObject::connect(&m_ageTimer, &QTimer::timeout, [this] {
        try {
            m_ageAlarm->check(m_frm.schedule().horasBkp());
        } catch (const std::exception& error) {
            m_frm.context().log.append(QString::fromUtf8(error.what()));
        }
    });
    m_ageTimer.start(3600 * 1000);

    // Last, so that every job wired above counts while it runs.
    m_running.track(jobs);
}

AgentJobs::~AgentJobs() = default;

} // namespace sentinora
