#pragma once

#include <QString>
#include <QStringList>

namespace sentinora {

class SettingsLocation;

// `sentinoractl backups [BANCO…]`: the backups of each database (or of the
// ones named), newest first: stamp, script and archive with their sizes,
// whether it is complete, whether its archive passed the test, the last
// test restore of it, its tables and rows. A table, or JSON with `json`.
// Returns 0, or 3 when the settings cannot be read.
int runBackups(const SettingsLocation& settingsFile, const QString& rootOverride,
               const QStringList& databases, bool json);

// Its line in sentinoractl's list of jobs.
QString backupsSummary();

} // namespace sentinora
