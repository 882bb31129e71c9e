#include "AgentJobs.h"

#include "TfrmSentinora.h"
#include "backup/AllDatabasesPass.h"
#include "db/DatabaseWalk.h"
#include "support/CurlDownloader.h"
#include "support/SupportFiles.h"
#include "system/ScheduledShutdown.h"
#include "ui/MainWindow.h"
#include "ui_MainWindow.h"

#include <QThread>

namespace sentinora {

AgentJobs::AgentJobs(TfrmSentinora& frm) : m_frm(frm)
{
    JobContext& ctx = frm.context();
    JobEntryPoints& jobs = frm.jobs();

    m_databases = std::make_unique<DatabaseList>(frm.UniConnection1());
    m_allDatabases = std::make_unique<AllDatabasesPass>(ctx, *m_databases);
    jobs.Button1Click = [this] { m_allDatabases->Button1Click(); };

    m_downloader = std::make_unique<CurlDownloader>(ctx.settings.download);
    m_supportFiles = std::make_unique<SupportFiles>(ctx, *m_downloader);
    jobs.BaixarArquivosImportantes = [this] { m_supportFiles->BaixarArquivosImportantes(); };
    jobs.TestesDiversosTimer = [this] { m_supportFiles->TestesDiversosTimer(); };

    // The wait before the shutdown blocks the thread on purpose: no timer or
    // click runs in those six seconds.
    m_shutdown = std::make_unique<ScheduledShutdown>(
        ctx, *m_databases, frm.timers().Timer3, [this] { m_frm.btnBKPClick(); },
        [](int ms) { QThread::msleep(ulong(ms)); });
    jobs.shutdownCheck = [this] {
        Ui::MainWindow& ui = m_frm.window().ui();
        m_shutdown->check(ui.edtHora->text(), ui.Label1->text());
    };
    jobs.Timer3Timer = [this] { m_shutdown->Timer3Timer(); };
}

AgentJobs::~AgentJobs() = default;

} // namespace sentinora
