#pragma once

#include <QString>
#include <QStringList>

namespace sentinora {

class SettingsLocation;

// `sentinoractl backups [BANCO…]`: the backups of each database (or of the
// ones named), newest first: stamp, script and archive with their sizes,
// whether it is complete, whether its archive passed the test, the last
// test restore of it, its tables and rows. A table, or JSON with `json`.
// With `remote`, the copies the off-site repository holds instead: each
// snapshot's time, id, script size, tables and rows, from its manifests.
// Returns 0; 1 when the repository is not configured or cannot be read;
// 3 when the settings cannot be read.
int runBackups(const SettingsLocation& settingsFile, const QString& rootOverride,
               const QStringList& databases, bool json, bool remote);

// Its line in sentinoractl's list of jobs.
QString backupsSummary();

} // namespace sentinora
