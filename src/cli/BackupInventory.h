#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <optional>

namespace sentinora {

// One file of a backup: the script or its archive.
struct BackupFile
{
    QString path;
    QDateTime time; // the dump's start, from the stamp in the name
    qint64 size = 0;

    bool operator==(const BackupFile&) const = default;
};

// How the test of an archive went.
enum class ArchiveTest { Untested, Good, Bad };

// What the backup folder says about one database.
struct DatabaseBackups
{
    QString database;
    std::optional<BackupFile> script;  // the newest script
    bool scriptComplete = false;       // it ends with the dump tool's completion line
    std::optional<BackupFile> archive; // the newest archive
    ArchiveTest archiveTest = ArchiveTest::Untested;
    QString archiveDetail; // why the test failed or did not run
    QDateTime newestGood;  // start of the newest good backup; invalid: none
    // The newest backup stamped more than a day past now, made while the
    // clock ran ahead: left out of everything above. Invalid: none.
    QDateTime future;
};

// Reads the backup folder (scripts "N_<ddMMyyyy>_<HHmmss>_backup.sql" and
// their ".7z"/".rar" archives, N the database's name as BackupFileName writes
// it now or wrote it before; a shortened N is read back through the
// manifest beside it) without the agent: for each database its
// newest script and archive, and its newest good backup. A backup is good
// when its script is there and complete, or its archive passes the
// archiver's own test. The newest archive is always tested; older archives
// only while no newer good backup was found, a few at most, each within a
// time limit. A backup stamped more than a day past `now` is not trusted
// (see isFutureStamp): it is only named.
class BackupInventory
{
public:
    BackupInventory(QString folder, const QDateTime& now, int archiveTestLimitMs = 120000);

    DatabaseBackups database(const QString& name);
    // Every database that has at least one backup file in the folder.
    QStringList databases() const;

    // The script ends with "-- Dump completed" (a dump cut short does not).
    static bool scriptComplete(const QString& path);
    // Tests an archive with 7-Zip (".7z") or RAR (".rar") from the PATH.
    static ArchiveTest testArchive(const QString& path, int limitMs, QString& detail);

private:
    struct Backup
    {
        QDateTime stamp;
        std::optional<BackupFile> script;
        std::optional<BackupFile> archive;
    };
    QString m_folder;
    int m_limitMs;
    QHash<QString, QList<Backup>> m_backups; // newest first
    QHash<QString, QDateTime> m_future;      // newest future stamp
};

} // namespace sentinora
