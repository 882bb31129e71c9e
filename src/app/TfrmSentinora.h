#pragma once

#include "JobScheduler.h"
#include "JobTable.h"
#include "ShellTimers.h"
#include "config/BackupSchedule.h"
#include "config/Paths.h"
#include "config/Settings.h"
#include "core/ClockCrossing.h"
#include "core/JobContext.h"
#include "core/JobServices.h"
#include "core/RegionalFormats.h"
#include "db/Connection.h"

#include <QDateTime>
#include <QObject>
#include <functional>
#include <memory>

namespace sentinora {

class ActivityLog;
class ActivityLogView;
class Clock;
class GaugeProgress;
class MainWindow;
class Platform;
class TrayIcon;

// What the entry (or a test) gives the controller.
struct ShellServices
{
    QString programFile; // the program's own file; its settings file sits beside it
    Settings settings;   // read from that settings file
    ActivityLog& log;
    const Clock& clock;
    Platform& platform;
    Reporter& reporter;
    RegionalFormats formats;
    QString settingsFile = {}; // the file read; empty: the one beside the program
};

// The main controller, frmSentinora: it owns the window, the tray icon, the
// main connection, the context the jobs run in, the job table and the
// scheduler with its timers, and lives as long as the process. Its handlers
// are bindings: a button starts its job of the table, a timer hands its tick
// to the scheduler, which decides. Every handler connected to a widget or a
// timer runs through the error report: an error that escapes it is shown and
// the program goes on.
class TfrmSentinora : public QObject
{
    Q_OBJECT
public:
    explicit TfrmSentinora(ShellServices services, QObject* parent = nullptr);
    ~TfrmSentinora() override;

    // The program's path with the extension replaced by ".ini".
    static QString settingsFileOf(const QString& programFile);

    // Start-up and closing.
    void FormCreate();
    void FormClose();
    void EncerrarPrograma1Click();
    // Set by FormCreate when this machine is not the server or the database
    // cannot be reached: the program quits as soon as its loop begins.
    bool isTerminating() const { return m_terminating; }
    // Why the start-up connect failed (server, socket or port, the server's
    // message); empty when it did not fail.
    const QString& connectFailure() const { return m_connectFailure; }
    // Why no shutdown hour came from desliga.txt although the file is there
    // (it cannot be read, or its first line is not an hour the daily
    // shutdown takes); empty when it gave one, or there is none.
    const QString& shutdownHourProblem() const { return m_shutdownHourProblem; }

    // Window and tray.
    void ApplicationEvents1Minimize();
    void TrayIcon1DblClick();
    void Restaurar1Click();
    void Label12Click();

    // Timers.
    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();
    void tmEstoqueTimer();
    void tmEmailTimer();
    void Timer8Timer();
    void tmFiliaisTimer();
    void TestesDiversosTimer();

    // Buttons and spin edits.
    void btnBKPClick();
    void Button1Click();
    void Button3Click();
    void btnEstoqueClick();
    void Button4Click();
    void Button5Click();
    void seBKPChange();

    // Jobs the handlers call by name.
    void CorrigeCampos();
    void EnviaEmail();
    void BaixarArquivosImportantes();
    void RecalcularEstoqueFilial();

    // Operating-system services.
    void RunOnStartup(const QString& sProgTitle, const QString& sCmdLine, bool bRunOnce);

    // The moment of start, set by FormCreate; invalid until then.
    const QDateTime& HoraInicio() const { return m_horaInicio; }
    // The clock's last two ticks (the first one's previous is the start).
    const ClockTick& clockTick() const { return m_tick; }

    MainWindow& window() { return *m_window; }
    TrayIcon& TrayIcon1() { return *m_tray; }
    ShellTimers& timers() { return m_scheduler.timers(); }
    JobTable& jobs() { return m_jobs; }
    JobScheduler& scheduler() { return m_scheduler; }
    JobContext& context() { return m_context; }
    Connection& UniConnection1() { return m_db; }
    BackupSchedule& schedule() { return m_schedule; }

private:
    void connectWindow();
    void connectTimers();
    // Connects a widget's or a timer's signal to a handler through the error report.
    template <typename Sender, typename Signal>
    void onSignal(Sender* sender, Signal signal, void (TfrmSentinora::*handler)());
    void showSchedule();
    void checkServerMarker();
    void loadShutdownHour();
    // Into the tray; where no tray shows the icon, minimised to the task bar.
    void hideWindow();

    QString m_programFile;
    Settings m_settings;
    ActivityLog& m_log;
    const Clock& m_clock;
    Platform& m_platform;
    Reporter& m_reporter;
    RegionalFormats m_formats;
    Paths m_paths;

    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<TrayIcon> m_tray;
    std::unique_ptr<ActivityLogView> m_logView;
    std::unique_ptr<GaugeProgress> m_gauge;
    EventLoopYield m_yield;
    Connection m_db;
    BackupSchedule m_schedule;
    JobContext m_context;
    JobTable m_jobs;
    JobScheduler m_scheduler;

    QDateTime m_horaInicio;
    ClockTick m_tick;
    bool m_terminating = false;
    QString m_connectFailure;
    QString m_shutdownHourProblem;
    bool m_noTrayLogged = false;
};

} // namespace sentinora
