#pragma once

#include "BackupFileName.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace sentinora {

class Paths;

// Where one database's turn of the dump pass writes: the script, and the base
// name the archiver packs it under.
struct BackupFiles
{
    QString folder;      // root + "BKP\BKP\", with its trailing separator
    QString script;      // folder + N_ddmmyyyy_hhmmss_backup.sql
    QString archiveBase; // the script's path without ".sql"

    // `root` ends with a separator.
    static BackupFiles make(const QString& root, const QString& database, const QDateTime& stamp);
};

// "mysql", "test" and "information_schema", compared exactly: every other
// database of the server is dumped, other spellings of these included.
bool isExcludedDatabase(const QString& name);

// The backup root: the folder named by the first line of "c:\bkp\bkp.txt"
// (created when missing, given a trailing separator when it has none), or
// else the folder standing for drive C:. Throws Error when bkp.txt exists but
// cannot be read.
QString backupRoot(const Paths& paths);

// The folder the dump pass writes the backups into: backupRoot + "BKP\BKP\",
// with its trailing separator. The retention, the verification, the age
// alarm and `estado` look for the backups there. Throws as backupRoot.
QString backupFolder(const Paths& paths);

// The folders whose disks the disk-space check measures: the backup folder
// (its nearest existing parent before the first backup), where the backups
// fill the disk, and the root folder too when it lies on another
// filesystem. Only the root when the backup folder cannot be told.
QStringList watchedDisks(const Paths& paths);

} // namespace sentinora
