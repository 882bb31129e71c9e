#pragma once

#include <QString>

namespace sentinora::buildinfo {

// The version of this build, from the project's one version number.
QString version();
// Where the installed package keeps its shared files (the settings template).
QString dataDir();
// The settings template as shipped: installed under dataDir(), or in the
// source tree for a program run from its build folder.
QString settingsTemplate();

} // namespace sentinora::buildinfo
