#pragma once

#include "ServerStatus.h"

#include <QString>
#include <functional>

namespace sentinora {

class ArchiveCheck;
class Connection;
class GoodBackups;
class Paths;
struct Settings;

// How `estado` and the agent's metrics find what ServerStatus holds: one
// reading, whoever shows it.

// The database's part: its databases, the main database's ultbackup and
// mail queue. `db` is on the server; the shop's tables are read by name,
// so a server without the main database still answers for the rest.
// Throws DbError when the server cannot be read.
void readServerFigures(ServerStatus& status, Connection& db, GoodBackups& inventory);

// The rest, and the verdict: the backups in `folder` (the databases the
// server named through `readServer`, else those on disk), the disk that
// holds them (or `root`), the test restores and the jobs of the state file.
// `status.stateFile`, `now` and the thresholds must be set; `readServer`
// may be empty (the database is not asked).
void readLocalStatus(ServerStatus& status, const QString& folder, const QString& root, ArchiveCheck& archives,
                     const std::function<void(GoodBackups&)>& readServer);

// Everything, from the settings: `status.now` and `status.settingsFile`
// must be set. `connect` gives a connection to the server (nullptr: it could
// not be had, with the reason in `status.serverError`).
void readConfiguredStatus(ServerStatus& status, const Settings& settings, const Paths& paths, int backupHours,
                          ArchiveCheck& archives, const std::function<Connection*(ServerStatus&)>& connect);

} // namespace sentinora
