/*
 * Reads the backup folder once, when it is built. It lists the files, groups them into backups by
 * name through BackupFileName::parse, reads each backup's manifest, puts full database names back
 * for shortened N from those manifests, and sorts the backups newest first by dump start. The
 * queries only filter that list against the `now` given at construction. group does the same
 * grouping on bare names without touching the disk. Files whose names parse to no backup are
 * skipped.
 */
#include "BackupFolder.h"

#include "BackupFileName.h"
#include "core/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>

namespace sentinora {
namespace {

// One listed file. group passes the bare name as the path and 0 as the size.
struct Entry
{
    QString name;
    QString path;
    qint64 size = 0;
};

// Groups the entries by backup (N and stamp), newest first; the database
// is N read back.
QList<FolderBackup> groupEntries(const QList<Entry>& entries)
{
    QHash<QString, qsizetype> index; // base -> position in `backups`
    QList<FolderBackup> backups;
    for (const Entry& entry : entries) {
        const std::optional<BackupFileName> name = BackupFileName::parse(entry.name);
        if (!name)
            continue;
        // The name without the dot and extension, N_ddmmyyyy_hhmmss_backup, is the key that joins
        // the script, the archives and the manifest of one turn.
        const QString base = entry.name.left(entry.name.size() - name->extension.size() - 1);
        auto it = index.constFind(base);
        if (it == index.constEnd()) {
            // The first file of a base makes the backup. Its database and stamp come from that
            // file's name, which every later file of the base shares.
            it = index.insert(base, backups.size());
            FolderBackup backup;
            backup.database = name->database();
            backup.base = base;
            backup.stamp = name->stamp;
            backups.append(backup);
        }
        FolderBackup& backup = backups[*it];
        backup.files.append(entry.path);
        if (name->extension == u"sql") {
            backup.script = entry.path;
            backup.scriptSize = entry.size;
        } else if (name->extension == u"manifest.json") {
            backup.manifestPath = entry.path;
        } else if (backup.archive.isEmpty() || backup.archiveSize < entry.size) {
            // Both a ".7z" and a ".rar": the larger one is the whole one.
            backup.archive = entry.path;
            backup.archiveSize = entry.size;
        }
    }
    // Ordered by the name's stamp. stable_sort keeps the listing order for equal stamps. The
    // constructor sorts again by start() once the manifests are read.
    std::stable_sort(backups.begin(), backups.end(),
                     [](const FolderBackup& a, const FolderBackup& b) { return a.stamp > b.stamp; });
    return backups;
}

} // namespace

QDateTime FolderBackup::start() const
{
    // Without a readable manifest, both start and end are the name's stamp.
    return manifest ? manifest->dumpStart : stamp;
}

QDateTime FolderBackup::end() const
{
    return manifest ? manifest->dumpEnd : stamp;
}

QStringList FolderBackup::fileNames() const
{
    QStringList names;
    for (const QString& path : files)
        names.append(QFileInfo(path).fileName());
    return names;
}

bool isFutureStamp(const QDateTime& stamp, const QDateTime& now)
{
    // With now at 10:00 on one day, 10:00 the next day is not future, but 10:00:01 the next day
    // is.
    return stamp > now.addDays(1);
}

QList<FolderBackup> BackupFolder::group(const QStringList& fileNames)
{
    QList<Entry> entries;
    for (const QString& name : fileNames)
        entries.append({name, name, 0});
    return groupEntries(entries);
}

BackupFolder::BackupFolder(QString folder, const QDateTime& now) : m_folder(std::move(folder)), m_now(now)
{
    QList<Entry> entries;
    if (!m_folder.isEmpty()) {
        // A folder that does not exist lists nothing. NoSort is used because groupEntries sorts
        // anyway.
        const QFileInfoList files = QDir(m_folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort);
        for (const QFileInfo& file : files)
            entries.append({file.fileName(), file.absoluteFilePath(), file.size()});
    }
    m_backups = groupEntries(entries);
    QHash<QString, QString> fullNames; // shortened N -> the database its manifests name
    // A shortened N gets a full name only from a manifest whose own database encodes back to that
    // same N, so a manifest that does not match the N renames nothing.
    for (FolderBackup& backup : m_backups) {
        if (backup.manifestPath.isEmpty())
            continue;
        try {
            backup.manifest = BackupManifest::read(backup.manifestPath);
        } catch (const Error& error) {
            // The backup stays without a manifest and is dated by its stamp. The reason goes to
            // unreadable().
            m_unreadable.append(error.message());
            continue;
        }
        // A shortened N: only the manifest knows the whole name.
        if (isShortenedPart(backup.database) && fileNamePart(backup.manifest->database) == backup.database)
            fullNames.insert(backup.database, backup.manifest->database);
    }
    // This is a second pass, so backups of a shortened N that have no readable manifest of their
    // own still take the name that another backup's manifest gave.
    for (FolderBackup& backup : m_backups) {
        if (isShortenedPart(backup.database))
            backup.database = fullNames.value(backup.database, backup.database);
    }
    // Newest first, by the time the dump started.
    std::stable_sort(m_backups.begin(), m_backups.end(),
                     [](const FolderBackup& a, const FolderBackup& b) { return a.start() > b.start(); });
}

QStringList BackupFolder::databases() const
{
    QStringList names;
    for (const FolderBackup& backup : m_backups) {
        // A backup with only a manifest adds no database.
        if (!backup.file().isEmpty() && !names.contains(backup.database))
            names.append(backup.database);
    }
    names.sort();
    return names;
}

QList<FolderBackup> BackupFolder::of(const QString& database) const
{
    QList<FolderBackup> found;
    for (const FolderBackup& backup : m_backups) {
        // m_backups is already newest first by start, so the result keeps that order.
        if (backup.database == database && !isFutureStamp(backup.start(), m_now))
            found.append(backup);
    }
    return found;
}

std::optional<FolderBackup> BackupFolder::future(const QString& database) const
{
    // The first match in newest-first order is the newest backup stamped in the future.
    for (const FolderBackup& backup : m_backups) {
        if (backup.database == database && isFutureStamp(backup.start(), m_now))
            return backup;
    }
    return std::nullopt;
}

bool BackupFolder::scriptComplete(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Only the last 256 bytes are read, or the whole file when it is shorter. A file that cannot
    // be opened counts as incomplete.
    file.seek(std::max<qint64>(0, file.size() - 256));
    return file.readAll().contains("-- Dump completed");
}

} // namespace sentinora
