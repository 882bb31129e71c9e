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
        reporter = std::make_unique<MessageBoxReporter>(title);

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
    const std::unique_ptr<Platform> platform = createPlatform(settings.shutdownCommand);
    const SystemClock clock;

    TfrmSentinora frmSentinora(
        {programFile, std::move(settings), log, clock, *platform, *reporter, RegionalFormats::system()});
    const AgentJobs jobs(frmSentinora);
    frmSentinora.FormCreate();
    frmSentinora.window().show();
    // Not the server, or no connection: the loop would end as soon as it started.
    if (frmSentinora.isTerminating())
        return 0;
    return app.exec();
}
