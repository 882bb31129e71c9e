#pragma once

#include <QString>

namespace sentinora::buildinfo {

// The version of this build, from the project's one version number.
QString version();
// Where the installed programs keep their shared files (the settings
// template): share/sentinora beside their bin folder.
QString dataDir();
// The settings template as shipped: installed under dataDir(), or in the
// source tree for a program run from its build folder.
QString settingsTemplate();

} // namespace sentinora::buildinfo
