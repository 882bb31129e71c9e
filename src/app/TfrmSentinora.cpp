#include "TfrmSentinora.h"

#include "ClockTexts.h"
#include "ErrorReport.h"
#include "config/MarkerFiles.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "db/MainConnection.h"
#include "system/Platform.h"
#include "ui/ActivityLogView.h"
#include "ui/Artwork.h"
#include "ui/GaugeProgress.h"
#include "ui/MainWindow.h"
#include "ui/TrayIcon.h"
#include "ui_MainWindow.h"

#include <QDir>
#include <QFileInfo>

namespace sentinora {

TfrmSentinora::TfrmSentinora(ShellServices services, QObject* parent)
    : QObject(parent), m_programFile(std::move(services.programFile)),
      m_settings(std::move(services.settings)), m_log(services.log), m_clock(services.clock),
      m_platform(services.platform), m_reporter(services.reporter), m_formats(std::move(services.formats)),
      m_paths(m_settings.root, m_programFile), m_window(std::make_unique<MainWindow>()),
      m_tray(std::make_unique<TrayIcon>(artwork::programIcon())),
      m_logView(std::make_unique<ActivityLogView>(m_log, *m_window->ui().Memo1)),
      m_gauge(std::make_unique<GaugeProgress>(*m_window->ui().Gauge1)), m_db(m_settings.connection),
      m_schedule(services.settingsFile.isEmpty() ? settingsFileOf(m_programFile) : services.settingsFile,
                 m_timers.Timer1),
      m_context{m_db,      m_log,      *m_gauge,   m_clock, m_yield,
                m_formats, m_reporter, m_settings, m_paths, m_platform}
{
    Ui::MainWindow& ui = m_window->ui();
    installMainConnectionHooks(m_db, [&ui](const QString& server, const QString& database) {
        ui.lblEndereco->setText(server);
        ui.lblNomeBanco->setText(database);
    });
    connectWindow();
    connectTimers();
    m_tray->setVisible(true);
}

TfrmSentinora::~TfrmSentinora() = default;

QString TfrmSentinora::settingsFileOf(const QString& programFile)
{
    const QFileInfo program(programFile);
    return program.dir().filePath(program.completeBaseName() + QStringLiteral(".ini"));
}

template <typename Sender, typename Signal>
void TfrmSentinora::onSignal(Sender* sender, Signal signal, void (TfrmSentinora::*handler)())
{
    connect(sender, signal, this,
            [this, handler] { runReportingErrors(m_reporter, [this, handler] { (this->*handler)(); }); });
}

void TfrmSentinora::connectWindow()
{
    Ui::MainWindow& ui = m_window->ui();
    onSignal(m_window.get(), &MainWindow::closeRequested, &TfrmSentinora::FormClose);
    onSignal(m_window.get(), &MainWindow::minimized, &TfrmSentinora::ApplicationEvents1Minimize);
    onSignal(m_window.get(), &MainWindow::memoLabelClicked, &TfrmSentinora::Label12Click);
    onSignal(m_tray.get(), &TrayIcon::doubleClicked, &TfrmSentinora::TrayIcon1DblClick);
    onSignal(&m_tray->Restaurar1(), &QAction::triggered, &TfrmSentinora::Restaurar1Click);
    onSignal(&m_tray->EncerrarPrograma1(), &QAction::triggered, &TfrmSentinora::EncerrarPrograma1Click);

    onSignal(ui.btnBKP, &QAbstractButton::clicked, &TfrmSentinora::btnBKPClick);
    onSignal(ui.Button1, &QAbstractButton::clicked, &TfrmSentinora::Button1Click);
    onSignal(ui.Button3, &QAbstractButton::clicked, &TfrmSentinora::Button3Click);
    onSignal(ui.btnEstoque, &QAbstractButton::clicked, &TfrmSentinora::btnEstoqueClick);
    onSignal(ui.Button4, &QAbstractButton::clicked, &TfrmSentinora::Button4Click);
    onSignal(ui.Button5, &QAbstractButton::clicked, &TfrmSentinora::Button5Click);
    onSignal(ui.seBKP, &QSpinBox::valueChanged, &TfrmSentinora::seBKPChange);
    onSignal(ui.spDias, &QSpinBox::valueChanged, &TfrmSentinora::seBKPChange);
    connect(&m_schedule, &BackupSchedule::changed, this, &TfrmSentinora::showSchedule);
}

void TfrmSentinora::connectTimers()
{
    onSignal(&m_timers.Timer1, &WindowTimer::timeout, &TfrmSentinora::Timer1Timer);
    onSignal(&m_timers.Timer2, &WindowTimer::timeout, &TfrmSentinora::Timer2Timer);
    onSignal(&m_timers.Timer3, &WindowTimer::timeout, &TfrmSentinora::Timer3Timer);
    onSignal(&m_timers.tmEstoque, &WindowTimer::timeout, &TfrmSentinora::tmEstoqueTimer);
    onSignal(&m_timers.tmEmail, &WindowTimer::timeout, &TfrmSentinora::tmEmailTimer);
    onSignal(&m_timers.Timer8, &WindowTimer::timeout, &TfrmSentinora::Timer8Timer);
    onSignal(&m_timers.tmFiliais, &WindowTimer::timeout, &TfrmSentinora::tmFiliaisTimer);
    onSignal(&m_timers.TestesDiversos, &WindowTimer::timeout, &TfrmSentinora::TestesDiversosTimer);
}

// ---- start-up and closing

void TfrmSentinora::FormCreate()
{
    // An error of a step ends the sequence there; the controller runs on
    // with what was set so far.
    runReportingErrors(m_reporter, [this] {
        Ui::MainWindow& ui = m_window->ui();
        // EstoqueFilialLivre (the branch stock's busy flag) starts true with
        // the process.
        m_schedule.LerINI();
        // The dump's lists of databases and files belong to the dump and start
        // empty with it.
        // The backup folder is made when it is missing, with its parents:
        // without it start-up would end here with no connection and no labels.
        QDir().mkpath(m_paths.bkpDir());
        markers::ensureAutTxt(m_paths);
        ui.Label16->setText(updatedText(QFileInfo(m_programFile).lastModified(), m_formats));
        m_horaInicio = m_clock.now();
        ui.Label3->setText(m_formats.time(m_horaInicio.time()));
        checkServerMarker();
    });
}

void TfrmSentinora::checkServerMarker()
{
    const QString sysTxt = markers::findSysTxt(m_paths);
    if (sysTxt.isEmpty())
        return; // no connection here and no shutdown hour
    if (!markers::isServerMarker(markers::readFirstLine(sysTxt))) {
        m_reporter.warn(QStringLiteral("Este não é o servidor ou banco de dados não encontrado"));
        m_db.disconnect();
        m_terminating = true;
    } else if (!connectWithFallbacks(m_db, m_settings.connection.fallbackPasswords)) {
        m_terminating = true;
    }
    loadShutdownHour();
}

void TfrmSentinora::loadShutdownHour()
{
    Ui::MainWindow& ui = m_window->ui();
    const QString desligaTxt = markers::findDesligaTxt(m_paths);
    if (desligaTxt.isEmpty())
        ui.edtHora->clear();
    else
        ui.edtHora->setText(markers::readFirstLine(desligaTxt));
}

void TfrmSentinora::FormClose()
{
    // The window has refused to close already; it stays as it was.
    if (m_db.server() == u"localhost")
        m_reporter.warn(QStringLiteral("Este programa não poderá ser fechado"));
}

void TfrmSentinora::EncerrarPrograma1Click()
{
    m_reporter.warn(QStringLiteral("Este programa não poderá ser fechado"));
}

// ---- window and tray

void TfrmSentinora::ApplicationEvents1Minimize()
{
    m_window->hideToTray();
    m_tray->setVisible(true);
    // The tray's animation and balloon have no frames and no text, so
    // switching them on would change nothing on the screen.
}

void TfrmSentinora::TrayIcon1DblClick()
{
    m_window->restoreFromTray();
}

void TfrmSentinora::Restaurar1Click()
{
    m_window->restoreFromTray();
}

void TfrmSentinora::Label12Click()
{
    m_window->toggleMemo2();
}

void TfrmSentinora::showSchedule()
{
    // Values put in by a load are not an operator's change: no seBKPChange.
    Ui::MainWindow& ui = m_window->ui();
    const QSignalBlocker blockHours(ui.seBKP);
    const QSignalBlocker blockDays(ui.spDias);
    ui.seBKP->setValue(m_schedule.horasBkp());
    ui.spDias->setValue(m_schedule.diasBkp());
    ui.Label15->setText(m_schedule.label15());
}

void TfrmSentinora::seBKPChange()
{
    const Ui::MainWindow& ui = m_window->ui();
    m_schedule.seBKPChange(ui.seBKP->value(), ui.spDias->value());
}

// ---- timers

void TfrmSentinora::Timer1Timer()
{
    // The periodic backup acts only on the server itself. An error of the
    // backup cycle ends the handler before the field repair.
    if (m_db.server() != u"localhost")
        return;
    m_log.append(m_formats.time(m_clock.now().time()) + QStringLiteral(" BACKUP"));
    btnBKPClick();
    CorrigeCampos();
}

void TfrmSentinora::Timer2Timer()
{
    Ui::MainWindow& ui = m_window->ui();
    const QDateTime now = m_clock.now();
    ui.Label1->setText(m_formats.time(now.time()));
    ui.Label6->setText(elapsedText(m_horaInicio, now));
    // Two seconds after start, and again each whole day later.
    if (ui.Label6->text() == hideMoment())
        m_window->hideToTray();
    JobEntryPoints::run(m_jobs.shutdownCheck);
}

void TfrmSentinora::Timer3Timer()
{
    JobEntryPoints::run(m_jobs.Timer3Timer);
}

void TfrmSentinora::tmEstoqueTimer()
{
    // The stock run reads the company row itself and re-arms tmEstoque when
    // it ends.
    if (m_window->ui().btnEstoque->isEnabled())
        btnEstoqueClick();
}

void TfrmSentinora::tmEmailTimer()
{
    EnviaEmail();
}

void TfrmSentinora::Timer8Timer()
{
    BaixarArquivosImportantes();
}

void TfrmSentinora::tmFiliaisTimer()
{
    // Tested on the minute: a run that ends while the clock still reads
    // 06:00 is followed by another one at the next tick.
    if (isBranchStockMinute(m_clock.now().time())) {
        m_timers.tmFiliais.setEnabled(false);
        try {
            RecalcularEstoqueFilial();
        } catch (const std::exception&) {
            // The daily run goes on the next morning whatever happened.
        }
    }
    m_timers.tmFiliais.setEnabled(true);
}

void TfrmSentinora::TestesDiversosTimer()
{
    JobEntryPoints::run(m_jobs.TestesDiversosTimer);
}

// ---- buttons and jobs

void TfrmSentinora::btnBKPClick()
{
    JobEntryPoints::run(m_jobs.btnBKPClick);
}

void TfrmSentinora::Button1Click()
{
    JobEntryPoints::run(m_jobs.Button1Click);
}

void TfrmSentinora::Button3Click()
{
    RunOnStartup(QStringLiteral("Sentinora"), m_programFile, false);
}

void TfrmSentinora::btnEstoqueClick()
{
    JobEntryPoints::run(m_jobs.btnEstoqueClick);
}

void TfrmSentinora::Button4Click()
{
    JobEntryPoints::run(m_jobs.Button4Click);
}

void TfrmSentinora::Button5Click()
{
    JobEntryPoints::run(m_jobs.Button5Click);
}

void TfrmSentinora::CorrigeCampos()
{
    JobEntryPoints::run(m_jobs.CorrigeCampos);
}

void TfrmSentinora::EnviaEmail()
{
    JobEntryPoints::run(m_jobs.EnviaEmail);
}

void TfrmSentinora::BaixarArquivosImportantes()
{
    JobEntryPoints::run(m_jobs.BaixarArquivosImportantes);
}

void TfrmSentinora::RecalcularEstoqueFilial()
{
    JobEntryPoints::run(m_jobs.RecalcularEstoqueFilial);
}

// ---- operating-system services

void TfrmSentinora::RunOnStartup(const QString& sProgTitle, const QString& sCmdLine, bool bRunOnce)
{
    m_platform.registerAutostart(sProgTitle, sCmdLine, bRunOnce);
}

bool TfrmSentinora::DetectarInternet()
{
    return m_platform.detectInternet();
}

} // namespace sentinora
