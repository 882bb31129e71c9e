// sentinora: the maintenance agent of the shop's database server. Lives in
// the tray (or headless without a display) and runs its jobs on timers.
#include "AgentJobs.h"
#include "DisplayMode.h"
#include "SingleInstance.h"
#include "TfrmSentinora.h"
#include "config/IniFile.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "system/Platform.h"
#include "ui/Artwork.h"
#include "ui/ConsoleReporter.h"
#include "ui/MainWindow.h"
#include "ui/MessageBoxReporter.h"

#include <QApplication>
#include <memory>

using namespace sentinora;

namespace {
constexpr int exitNoConnection = 1;
constexpr int exitSettingsError = 2;
} // namespace

int main(int argc, char* argv[])
{
    const bool headless = displaymode::prepare();
    QApplication app(argc, argv);
    // The window lives hidden in the tray: closing a message box while it is
    // hidden must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(artwork::programIcon());

    const QString title = QStringLiteral("Corvale CPU");
    ActivityLog log;
    std::unique_ptr<Reporter> reporter;
    if (headless)
        reporter = std::make_unique<ConsoleReporter>(log);
    else
        reporter = std::make_unique<MessageBoxReporter>(title, log);

    // Taken before the title is set: the lock records the program's own
    // name, which is how a later start tells a live holder from a dead one.
    SingleInstance instance;
    if (!instance.tryAcquire()) {
        reporter->warn(SingleInstance::alreadyRunningMessage());
        return 0;
    }
    QApplication::setApplicationName(title);

    if (headless) {
        for (const QString& line : log.lines())
            writeLine(stdout, line);
        QObject::connect(&log, &ActivityLog::lineAppended,
                         [](const QString& line) { writeLine(stdout, line); });
    }

    const QString programFile = QCoreApplication::applicationFilePath();
    IniFile ini(TfrmSentinora::settingsFileOf(programFile));
    ini.load();
    Settings settings = Settings::read(ini);
    if (const QString problem = settings.rootProblem(); !problem.isEmpty()) {
        // Backups would land under the filesystem's root.
        reporter->warn(problem);
        return exitSettingsError;
    }
    const std::unique_ptr<Platform> platform = createPlatform(settings.shutdownCommand);
    const SystemClock clock;

    TfrmSentinora frmSentinora(
        {programFile, std::move(settings), log, clock, *platform, *reporter, RegionalFormats::system()});
    const AgentJobs jobs(frmSentinora);
    frmSentinora.FormCreate();
    frmSentinora.window().show();
    // Not the server, or no connection: the loop would end as soon as it
    // started. A failed connect ends without a box, as it always did, but
    // tells a service manager and the operator why.
    if (frmSentinora.isTerminating()) {
        if (frmSentinora.connectFailure().isEmpty())
            return 0;
        writeLine(stderr, frmSentinora.connectFailure());
        return exitNoConnection;
    }
    return app.exec();
}
