#include "TfrmSentinora.h"

#include "ClockTexts.h"
#include "ErrorReport.h"
#include "config/MarkerFiles.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/Errors.h"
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
      m_schedule(services.settingsFile.isEmpty() ? settingsFileOf(m_programFile) : services.settingsFile),
      m_context{m_db,      m_log,      *m_gauge,   m_clock, m_yield,
                m_formats, m_reporter, m_settings, m_paths, m_platform},
      m_scheduler(m_jobs, m_context, m_db, m_schedule)
{
    Ui::MainWindow& ui = m_window->ui();
    installMainConnectionHooks(m_db, [&ui](const QString& server, const QString& database) {
        ui.lblEndereco->setText(server);
        ui.lblNomeBanco->setText(database);
    });
    connectWindow();
    connectTimers();
    // The clock ticks on the wall clock's seconds, and goes on ticking while
    // the backup at the shutdown hour, started from its own handler, yields.
    timers().Timer2.alignTo(m_clock);
    timers().Timer2.setReentrant(true);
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
    ShellTimers& t = timers();
    onSignal(&t.Timer1, &WindowTimer::timeout, &TfrmSentinora::Timer1Timer);
    onSignal(&t.Timer2, &WindowTimer::timeout, &TfrmSentinora::Timer2Timer);
    onSignal(&t.Timer3, &WindowTimer::timeout, &TfrmSentinora::Timer3Timer);
    onSignal(&t.tmEstoque, &WindowTimer::timeout, &TfrmSentinora::tmEstoqueTimer);
    onSignal(&t.tmEmail, &WindowTimer::timeout, &TfrmSentinora::tmEmailTimer);
    onSignal(&t.Timer8, &WindowTimer::timeout, &TfrmSentinora::Timer8Timer);
    onSignal(&t.tmFiliais, &WindowTimer::timeout, &TfrmSentinora::tmFiliaisTimer);
    onSignal(&t.TestesDiversos, &WindowTimer::timeout, &TfrmSentinora::TestesDiversosTimer);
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
        m_tick = {m_horaInicio, m_horaInicio};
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
    } else if (QString error; !connectWithFallbacks(m_db, m_settings.connection.fallbackPasswords, &error)) {
        m_terminating = true;
        m_connectFailure = connectFailureText(m_settings.connection, error);
    }
    loadShutdownHour();
}

void TfrmSentinora::loadShutdownHour()
{
    Ui::MainWindow& ui = m_window->ui();
    const QString desligaTxt = markers::findDesligaTxt(m_paths);
    m_shutdownHourProblem.clear();
    if (desligaTxt.isEmpty()) {
        ui.edtHora->clear();
        return;
    }
    QString line;
    try {
        line = markers::readFirstLine(desligaTxt);
    } catch (const Error& error) {
        // Said by the start-up lines and by `estado`, not as a box: the
        // agent goes on without a shutdown hour.
        ui.edtHora->clear();
        m_shutdownHourProblem = error.message() + QStringLiteral("; nenhum desligamento agendado");
        return;
    }
    ui.edtHora->setText(line);
    // The shutdown check takes the field's text as HH:mm:ss and nothing else.
    if (!QTime::fromString(ui.edtHora->text(), QStringLiteral("HH:mm:ss")).isValid())
        m_shutdownHourProblem = QStringLiteral("%1: \"%2\" não é uma hora no formato HH:MM:SS; nenhum "
                                               "desligamento agendado")
                                    .arg(desligaTxt, line.left(40));
}

void TfrmSentinora::FormClose()
{
    // The window has refused to close already; it stays as it was.
    if (m_db.isLocalServer())
        m_reporter.warn(QStringLiteral("Este programa não poderá ser fechado"));
}

void TfrmSentinora::EncerrarPrograma1Click()
{
    m_reporter.warn(QStringLiteral("Este programa não poderá ser fechado"));
}

// ---- window and tray

void TfrmSentinora::hideWindow()
{
    if (m_tray->canHideWindow()) {
        m_window->hideToTray();
        return;
    }
    m_window->minimizeToTaskBar();
    if (!m_noTrayLogged) {
        m_noTrayLogged = true;
        m_log.append(QStringLiteral("Sem área de notificação (bandeja) nesta área de trabalho: a janela fica "
                                    "minimizada na barra de tarefas"));
    }
}

void TfrmSentinora::ApplicationEvents1Minimize()
{
    hideWindow();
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
    // Timer1's interval in milliseconds, as the scheduler armed it.
    ui.Label15->setText(QString::number(m_schedule.periodMs()));
}

void TfrmSentinora::seBKPChange()
{
    const Ui::MainWindow& ui = m_window->ui();
    m_schedule.seBKPChange(ui.seBKP->value(), ui.spDias->value());
}

// ---- timers: each hands its tick to the scheduler

void TfrmSentinora::Timer1Timer()
{
    m_scheduler.periodicBackup();
}

void TfrmSentinora::Timer2Timer()
{
    Ui::MainWindow& ui = m_window->ui();
    const QDateTime now = m_clock.now();
    // Set first: ticks that run nested in the shutdown check's backup count
    // from this one.
    m_tick = {m_tick.now.isValid() ? m_tick.now : now, now};
    ui.Label1->setText(m_formats.time(now.time()));
    ui.Label6->setText(elapsedText(m_horaInicio, now));
    // At the first tick two seconds or more after start, and again each
    // whole day later.
    if (passedHideMoment(m_horaInicio, m_tick))
        hideWindow();
    // A copy: ticks nested in the check's backup move the controller's.
    const ClockTick tick = m_tick;
    m_scheduler.everySecond(tick);
}

void TfrmSentinora::Timer3Timer()
{
    m_scheduler.shutdownSequence();
}

void TfrmSentinora::tmEstoqueTimer()
{
    m_scheduler.hourlyStock();
}

void TfrmSentinora::tmEmailTimer()
{
    m_scheduler.mailPass();
}

void TfrmSentinora::Timer8Timer()
{
    BaixarArquivosImportantes();
}

void TfrmSentinora::tmFiliaisTimer()
{
    m_scheduler.branchMinute();
}

void TfrmSentinora::TestesDiversosTimer()
{
    m_jobs.run(JobId::Vigia);
}

// ---- buttons and jobs: each starts its job of the table

void TfrmSentinora::btnBKPClick()
{
    m_jobs.run(JobId::Backup);
}

void TfrmSentinora::Button1Click()
{
    m_jobs.run(JobId::TodosBancos);
}

void TfrmSentinora::Button3Click()
{
    RunOnStartup(QStringLiteral("Sentinora"), m_programFile, false);
}

void TfrmSentinora::btnEstoqueClick()
{
    m_jobs.run(JobId::Estoque);
}

void TfrmSentinora::Button4Click()
{
    m_jobs.run(JobId::Estatisticas);
}

void TfrmSentinora::Button5Click()
{
    m_jobs.run(JobId::Filiais);
}

void TfrmSentinora::CorrigeCampos()
{
    m_jobs.run(JobId::CorrigeCampos);
}

void TfrmSentinora::EnviaEmail()
{
    m_jobs.run(JobId::Email);
}

void TfrmSentinora::BaixarArquivosImportantes()
{
    m_jobs.run(JobId::Suporte);
}

void TfrmSentinora::RecalcularEstoqueFilial()
{
    m_jobs.run(JobId::Filiais);
}

// ---- operating-system services

void TfrmSentinora::RunOnStartup(const QString& sProgTitle, const QString& sCmdLine, bool bRunOnce)
{
    m_platform.registerAutostart(sProgTitle, sCmdLine, bRunOnce);
}

} // namespace sentinora
