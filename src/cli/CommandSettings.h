#pragma once

#include "config/Paths.h"
#include "config/Settings.h"

#include <QString>
#include <optional>

namespace sentinora {

class SettingsLocation;

// The settings a command of sentinoractl runs with: the file's, the root
// given on the command line over its own.
struct CommandSettings
{
    Settings settings;
    Paths paths;

    // Nothing, with the reason in `problem`, when the file cannot be read
    // or names an unusable root.
    static std::optional<CommandSettings> read(const SettingsLocation& file, const QString& rootOverride,
                                               QString& problem);
};

} // namespace sentinora
