#pragma once

#include "ArchiveCheck.h"
#include "BackupFolder.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace sentinora {

// One file of a backup: the script or its archive.
struct BackupFile
{
    QString path;
    QDateTime time; // the dump's start, from the stamp in the name
    qint64 size = 0;
    // Its backup has a readable manifest (or one this account may not
    // read): without one `restaurar` and the test restore refuse it.
    bool manifest = true;

    bool operator==(const BackupFile&) const = default;
};

// What the backup folder says about one database.
struct DatabaseBackups
{
    QString database;
    std::optional<BackupFile> script;  // the newest script
    bool scriptComplete = false;       // it ends with the dump tool's completion line
    std::optional<BackupFile> archive; // the newest archive
    ArchiveTest archiveTest = ArchiveTest::Untested;
    QString archiveDetail; // why the test failed or did not run
    // The newest good backup, and its stamp; invalid: none.
    std::optional<FolderBackup> good;
    QDateTime newestGood;
    // The newest backup stamped more than a day past now, made while the
    // clock ran ahead: left out of everything above. Invalid: none.
    QDateTime future;
    std::optional<FolderBackup> futureBackup;
    // The files could be listed but not read (an account of the monitoring
    // group): judged by their names, which a script takes only when its dump
    // succeeded and an archive only once it tested good.
    bool byName = false;
};

// Which backups of the folder are good. A backup is good when its script
// is there and complete, or its archive passes the archiver's own test; its
// manifest is not needed. The newest archive of a database is always
// tested; older archives only while no newer good backup was found, a few
// at most, each within the check's time limit. Files this account may not
// read are judged by their names. A restore's safety backup (its manifest
// says so) is never the good one.
class GoodBackups
{
public:
    GoodBackups(const BackupFolder& folder, ArchiveCheck& archives);

    DatabaseBackups of(const QString& database);

private:
    const BackupFolder& m_folder;
    ArchiveCheck& m_archives;
};

} // namespace sentinora
