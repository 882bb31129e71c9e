// sentinora: the maintenance agent of the shop's database server. Lives in
// the tray (or headless without a display) and runs its jobs on timers.
#include "AgentJobs.h"
#include "AgentMonitoring.h"
#include "AgentOptions.h"
#include "DisplayMode.h"
#include "JobRecorder.h"
#include "OperationalLog.h"
#include "OperationalReporter.h"
#include "ServiceNotifier.h"
#include "SingleInstance.h"
#include "StartupLines.h"
#include "StateRepair.h"
#include "TfrmSentinora.h"
#include "backup/BackupFiles.h"
#include "config/BackupSchedule.h"
#include "config/IniFile.h"
#include "config/MonitorSettings.h"
#include "config/SettingsLocation.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/JobStateFile.h"
#include "core/QtTranslation.h"
#include "core/StateSection.h"
#include "offsite/OffsiteCopy.h"
#include "offsite/RemoteSettings.h"
#include "restore/TableSwap.h"
#include "status/StatusSummary.h"
#include "system/Platform.h"
#include "system/RuntimeFolder.h"
#include "system/StopSignals.h"
#include "ui/Artwork.h"
#include "ui/ConsoleReporter.h"
#include "ui/MainWindow.h"
#include "ui/MessageBoxReporter.h"
#include "verify/Leftovers.h"

#include <QApplication>
#include <memory>

using namespace sentinora;

namespace {
constexpr int exitNoConnection = 1;
constexpr int exitSettingsError = 2;
constexpr int exitAlreadyRunning = 3;

// What `sentinoractl estado` needs of the settings, kept in the state file
// for the monitoring group, which may not read the settings.
void writeStatusSummary(TfrmSentinora& frm, const QString& settingsPath, OperationalLog& ops)
{
    const JobContext& ctx = frm.context();
    StatusSummary summary;
    if (const RemoteSettings remote = RemoteSettings::readFile(settingsPath); remote.enabled())
        summary.offsiteRepository = OffsiteCopy::shown(remote.repository);
    summary.backupHours = frm.schedule().horasBkp();
    summary.server = ctx.settings.connection.server;
    summary.mainDatabase = ctx.settings.connection.database;
    summary.written = ctx.clock.now();
    summary.shutdownProblem = frm.shutdownHourProblem();
    try {
        summary.backupFolder = backupFolder(ctx.paths);
        summary.write(ctx.paths.stateFile());
    } catch (const Error& error) {
        ops.warning(QStringLiteral("Resumo para o monitoramento não gravado: ") + error.message());
    }
}

} // namespace

int main(int argc, char* argv[])
{
    const bool headless = displaymode::prepare();
    // The dump tool's option file and the window's socket live there;
    // started from a root shell it is unset.
    RuntimeFolder::ensure();
    QApplication app(argc, argv);
    // The window lives hidden in the tray: closing a message box while it is
    // hidden must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(artwork::programIcon());
    installQtTranslation();
    const AgentOptions options = AgentOptions::parse(QCoreApplication::arguments());
    if (const int status = options.answer(); status >= 0)
        return status;

    const QString title = QStringLiteral("Corvale CPU");
    ActivityLog log;
    // Headless, the operator's lines go to standard output; in the journal
    // they carry priorities, and the reports go there instead of standard
    // error so that each one is in the journal once.
    OperationalLog ops(headless ? stdout : nullptr, headless && OperationalLog::stdoutIsJournal());
    // systemctl stop, a package upgrade, Ctrl-C: the line goes where the
    // operator reads this run's lines.
    StopSignals::install(headless ? fileno(stdout) : fileno(stderr),
                         ops.journal() ? ActivityLog::journalPrefix(ActivityLog::Priority::Warning)
                                       : QString());
    std::unique_ptr<Reporter> reporter;
    if (headless)
        reporter =
            std::make_unique<ConsoleReporter>(log, ops.journal() ? std::fopen("/dev/null", "w") : stderr);
    else
        reporter = std::make_unique<MessageBoxReporter>(title, log);
    if (ops.journal())
        reporter = std::make_unique<OperationalReporter>(std::move(reporter), ops);

    const QString programFile = QCoreApplication::applicationFilePath();
    const SettingsLocation settingsFile = SettingsLocation::find(options.configFile, programFile);
    if (!settingsFile.readable())
        reporter->warn(settingsFile.missingMessage());
    IniFile ini(settingsFile.path());
    ini.load();
    Settings settings = Settings::read(ini);
    if (const QString problem = settings.rootProblem(); !problem.isEmpty()) {
        // Backups would land under the filesystem's root.
        reporter->warn(problem);
        return exitSettingsError;
    }

    // One agent per root and database server: the service and an agent of a
    // desktop session on the same shop would run every job twice.
    SingleInstance instance(settings.root, settings.connection);
    switch (instance.acquire(QDateTime::currentDateTime())) {
    case SingleInstance::Outcome::Acquired:
        break;
    case SingleInstance::Outcome::Held:
        reporter->warn(instance.refusalMessage(instance.askHolderToShowWindow()));
        return exitAlreadyRunning;
    case SingleInstance::Outcome::Failed:
        reporter->warn(QStringLiteral("Não foi possível saber se outro agente já atende esta pasta e este "
                                      "servidor (trava ") +
                       instance.problem() + QStringLiteral("): o agente não foi iniciado"));
        return exitAlreadyRunning;
    }
    QApplication::setApplicationName(title);

    if (headless) {
        for (const QString& line : log.lines())
            writeLine(stdout, line);
        // In the journal each line carries its priority: failures are errors.
        QObject::connect(&log, &ActivityLog::lineAppended, &log,
                         [&ops](const QString& line, ActivityLog::Priority priority) {
                             ops.write(OperationalLog::Priority(int(priority)), line);
                         });
    }

    const std::unique_ptr<Platform> platform = createPlatform(settings.shutdownCommand);
    const SystemClock clock;

    TfrmSentinora frmSentinora({programFile, std::move(settings), log, clock, *platform, *reporter,
                                RegionalFormats::system(), settingsFile.path()});
    const AgentJobs jobs(frmSentinora);
    // Before anything writes it: a damaged state file is kept and said.
    setDamagedStateReport([&log](const QString& line) { log.appendFailure(line); });
    repairStateFile(frmSentinora.context().paths, clock.now(), log);
    JobStateFile state(frmSentinora.context().paths.stateFile());
    JobRecorder recorder(frmSentinora.jobs(), state, ops, clock, log);
    recorder.follow(frmSentinora.scheduler());
    ServiceNotifier service(clock);
    service.follow(frmSentinora.jobs(), frmSentinora.scheduler());
    writeProgramLines(ops, settingsFile.path());
    removeLeftovers(frmSentinora.context().paths, log);
    frmSentinora.FormCreate();
    // A swap of tables a kill left half-way: finished or undone before any
    // job works on that database.
    finishInterruptedSwap(frmSentinora.context());
    writeStartupLines(ops, frmSentinora, clock.now());
    const QString settingsPath = settingsFile.path();
    writeStatusSummary(frmSentinora, settingsPath, ops);
    // The backup folder (bkp.txt) and the period may change between starts.
    frmSentinora.jobs().wrap(JobId::Backup,
                             [&frmSentinora, &settingsPath, &ops](JobTable::Job job) -> JobTable::Job {
                                 return [&frmSentinora, &settingsPath, &ops, job = std::move(job)] {
                                     struct Rewrite
                                     {
                                         TfrmSentinora& frm;
                                         const QString& settingsPath;
                                         OperationalLog& ops;
                                         ~Rewrite() { writeStatusSummary(frm, settingsPath, ops); }
                                     } rewrite{frmSentinora, settingsPath, ops};
                                     job();
                                 };
                             });
    // Wrapped last: a job's end is in the state file when the metrics are written.
    AgentMonitoring monitoring(frmSentinora, settingsPath, MonitorSettings::readFile(settingsPath), ops);
    monitoring.follow(frmSentinora.jobs(), frmSentinora.scheduler());
    frmSentinora.window().show();
    // A later start on this root asks for the window instead of running.
    if (!headless)
        instance.offerWindow([&frmSentinora] { frmSentinora.Restaurar1Click(); });
    // Not the server, or no connection: the loop would end as soon as it
    // started. A failed connect ends without a box, as it always did, but
    // tells a service manager and the operator why.
    if (frmSentinora.isTerminating()) {
        if (frmSentinora.connectFailure().isEmpty())
            return 0;
        writeLine(stderr, frmSentinora.connectFailure());
        return exitNoConnection;
    }
    monitoring.start();
    service.ready();
    return app.exec();
}
