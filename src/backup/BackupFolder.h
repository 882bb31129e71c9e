#pragma once

#include "BackupManifest.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace sentinora {

// One backup in the backup folder: the files of one N_ddmmyyyy_hhmmss_backup,
// a script, an archive and a manifest, any of which may be missing.
struct FolderBackup
{
    QString database; // the database's name: the manifest's when there is one
    QString base;     // N_ddmmyyyy_hhmmss_backup, without folder
    QDateTime stamp;  // from the name
    QString script;   // full paths, empty when missing
    QString archive;
    QString manifestPath;
    qint64 scriptSize = 0;
    qint64 archiveSize = 0;
    std::optional<BackupManifest> manifest; // when it was there and readable
    QStringList files;                      // every file of it, a second archive included

    // When the dump started and ended: the manifest's times when there is
    // one, else the stamp.
    QDateTime start() const;
    QDateTime end() const;
    // The script when it is there, else the archive.
    const QString& file() const { return script.isEmpty() ? archive : script; }
    // The names (without folder) of `files`.
    QStringList fileNames() const;
};

// Whether a backup stamped `stamp` was made while the clock ran ahead:
// more than a day past `now`. Such a backup is never taken as the newest,
// or every check until that day would find its database fresh.
bool isFutureStamp(const QDateTime& stamp, const QDateTime& now);

// The backups in the folder the dumps are written into (backupFolder), as
// the dump pass names them (BackupFileName): today's names, the earlier
// encoding's, and shortened ones whose manifest holds the full name. The
// one reader of that folder: the retention, the verification, the age
// alarm and `estado` all go through it. Which backups are good is
// GoodBackups' call.
class BackupFolder
{
public:
    // Lists `folder` and reads the manifests there. A folder that is not
    // there holds no backups.
    BackupFolder(QString folder, const QDateTime& now);
    // The backups these file names make, without looking at the disk (no
    // manifest is read: a shortened N stands for its database).
    static QList<FolderBackup> group(const QStringList& fileNames);

    const QString& path() const { return m_folder; }
    // Every database with a script or an archive, sorted.
    QStringList databases() const;
    // The backups of `database` not stamped in the future, newest first.
    QList<FolderBackup> of(const QString& database) const;
    // The newest backup of `database` stamped in the future, if any.
    std::optional<FolderBackup> future(const QString& database) const;
    // Manifests that could not be read, with the reason.
    const QStringList& unreadable() const { return m_unreadable; }

    // Whether the script ends with the dump tool's completion line
    // ("-- Dump completed ..."); a dump cut short lacks it.
    static bool scriptComplete(const QString& path);

private:
    QString m_folder;
    QDateTime m_now;
    QList<FolderBackup> m_backups; // newest first
    QStringList m_unreadable;
};

} // namespace sentinora
