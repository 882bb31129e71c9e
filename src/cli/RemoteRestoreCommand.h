#pragma once

#include <QString>

namespace sentinora {

class SettingsLocation;

// `sentinoractl restaurar BANCO --remoto [--de SNAPSHOT]`: brings the
// script and the manifest of BANCO back from the off-site repository (the
// newest copy, or the snapshot named) into the backup folder, the script
// checked against its manifest, under the backup folder's lock. Returns
// the exit status: 0 restored, 1 failed (one line on standard error), 2
// wrong use.
int runRemoteRestore(const SettingsLocation& settingsFile, const QString& rootOverride,
                     const QString& database, const QString& snapshot);

} // namespace sentinora
