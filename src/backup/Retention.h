#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

namespace sentinora {

// When a file was last written, in local time, rounded down to even
// seconds as archive entries store it. Throws Error when the file's times
// cannot be read.
QDateTime ObterDatasArquivo(const QString& nomeArquivo);

// Deletes the old files directly in `pasta` (sub-folders and their content
// stay): those last written more than `dias` whole days before `agora`.
// Below 5 days nothing is deleted. The newest backup of each database (its
// script and archive, by the stamp in their names) is never deleted, so a
// server whose dumps stopped keeps its last good copy. Files that cannot be
// deleted are skipped. A backup's script, archive and manifest are one
// backup: they go together, once all of them are old. A restore's safety
// backup is not the newest backup kept in place of a real one. Returns whether at
// least one file was deleted.
//
// Windows compares the creation time. Linux compares the modification time:
// not every filesystem keeps a creation time, and a copy of a backup gets a
// new one while its modification time can be carried over.
bool ApagarArquivosAntigos(const QString& pasta, int dias, const QDateTime& agora);

// Of the file names given, those of the newest backup of each database:
// names N_ddmmyyyy_hhmmss_backup.sql/.rar/.7z/.manifest.json, grouped by N, the latest
// stamp of each group. The backups named in `safety` (bases, a restore's
// safety backups) count only for a database that has no other.
QSet<QString> newestBackups(const QStringList& fileNames, const QSet<QString>& safety = {});

} // namespace sentinora
