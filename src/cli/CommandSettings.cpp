/*
 * Reads the settings file and the root given on the command line into the settings and paths a
 * sentinoractl command runs with. A non-empty override replaces the file's root before rootProblem
 * checks it, so a bad override is refused here as well.
 */
#include "CommandSettings.h"

#include "config/IniFile.h"
#include "config/SettingsLocation.h"

#include <QCoreApplication>

namespace sentinora {

// Returns nothing for two reasons, both put in `problem`: the file cannot be read, or the
// resulting root is unusable.
std::optional<CommandSettings> CommandSettings::read(const SettingsLocation& file,
                                                     const QString& rootOverride, QString& problem)
{
    if (!file.readable()) {
        problem = file.missingMessage();
        return std::nullopt;
    }
    IniFile ini(file.path());
    ini.load();
    Settings settings = Settings::read(ini);
    if (!rootOverride.isEmpty())
        settings.root = rootOverride;
    problem = settings.rootProblem();
    if (!problem.isEmpty())
        return std::nullopt;
    Paths paths(settings.root, QCoreApplication::applicationFilePath());
    return CommandSettings{std::move(settings), std::move(paths)};
}

} // namespace sentinora
