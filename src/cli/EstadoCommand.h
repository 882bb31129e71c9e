#pragma once

#include <QString>

namespace sentinora {

class SettingsLocation;

// `sentinoractl estado`: is this server safe? Reads the backups on disk, the
// database and the agent's state file, without the agent, and prints a short
// table (or JSON with `json`). Returns the exit status of the
// monitoring-plugin convention: 0 OK, 1 warning, 2 critical, 3 unknown.
int runEstado(const SettingsLocation& settingsFile, const QString& rootOverride, bool json);

// Its line in sentinoractl's list of jobs.
QString estadoSummary();

} // namespace sentinora
