/*
 * Deletes expired files from one backup folder while keeping the newest backup of each database.
 * ApagarArquivosAntigos lists the folder's plain files and reads each manifest to learn which
 * backups are safety backups. It then asks newestBackups for the names to keep and deletes the
 * rest by age. A file outside any backup name is judged alone; a backup's files are judged only as
 * a group. ObterDatasArquivo gives a file's modification time rounded down to even seconds.
 */
#include "Retention.h"

#include "BackupFolder.h"
#include "core/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>

namespace sentinora {
namespace {

constexpr int minimumDays = 5;

QDateTime timeCompared(const QFileInfo& entry)
{
#ifdef Q_OS_WIN
    return entry.birthTime();
#else
    return entry.lastModified();
#endif
}

} // namespace

QDateTime ObterDatasArquivo(const QString& nomeArquivo)
{
    QDateTime modified = QFileInfo(nomeArquivo).lastModified();
    if (!modified.isValid())
        throw Error(QStringLiteral("Não foi possível ler a data do arquivo ") + nomeArquivo);
    const QTime t = modified.time();
    // Drops an odd second: 10:15:07 becomes 10:15:06, and 10:15:06 stays as it is.
    modified.setTime(QTime(t.hour(), t.minute(), t.second() - t.second() % 2));
    return modified;
}

QSet<QString> newestBackups(const QStringList& fileNames, const QSet<QString>& safety)
{
    // Newest first: the first backup of each database is its newest, and
    // today's names and the earlier encoding's group under one database.
    const QList<FolderBackup> backups = BackupFolder::group(fileNames);
    QSet<QString> withRealBackup;
    for (const FolderBackup& backup : backups) {
        // First pass: the databases that have at least one backup that is not a safety backup.
        if (!safety.contains(backup.base))
            withRealBackup.insert(backup.database);
    }
    QHash<QString, QDateTime> newest;
    QSet<QString> kept;
    for (const FolderBackup& backup : backups) {
        // A safety backup is passed over only when its database has a real one; otherwise the
        // newest safety backup is the one kept.
        if (safety.contains(backup.base) && withRealBackup.contains(backup.database))
            continue;
        const auto it = newest.constFind(backup.database);
        // The list is newest first, so the first stamp recorded for a database is its newest;
        // later entries with that same stamp are more files of that backup and are kept too, and
        // any other stamp is skipped.
        if (it != newest.constEnd() && *it != backup.stamp)
            continue;
        newest.insert(backup.database, backup.stamp);
        for (const QString& name : backup.fileNames())
            kept.insert(name);
    }
    return kept;
}

bool ApagarArquivosAntigos(const QString& pasta, int dias, const QDateTime& agora)
{
    // With dias 4, for example, this returns false before the folder is even listed.
    if (dias < minimumDays)
        return false;
    const QDir folder(pasta);
    const QFileInfoList entries = folder.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    QStringList files;
    QSet<QString> safety;
    for (const QFileInfo& entry : entries) {
        if (entry.isDir())
            continue;
        files.append(entry.fileName());
        if (!entry.fileName().endsWith(QStringLiteral(".manifest.json")))
            continue;
        try {
            // Only a manifest whose safety flag is set marks its base; a manifest that read throws
            // on leaves nothing in safety.
            if (BackupManifest::read(entry.absoluteFilePath()).safety) {
                const QList<FolderBackup> backup = BackupFolder::group({entry.fileName()});
                if (!backup.isEmpty())
                    safety.insert(backup.first().base);
            }
        } catch (const Error&) {
            // Unreadable: counts as any backup's.
        }
    }
    const QSet<QString> kept = newestBackups(files, safety);
    // With dias 7, a file is old when its time is earlier than agora minus seven days; a file
    // whose time is invalid never counts as old.
    const QDateTime limit = agora.addDays(-dias);
    const auto old = [&limit](const QFileInfo& entry) {
        const QDateTime time = timeCompared(entry);
        return time.isValid() && time < limit;
    };
    // A backup's script, archive and manifest go together, once all three
    // are old: the archive is written after the script, and a manifest
    // without its backup, or a backup without its manifest, is half of one.
    QHash<QString, QFileInfoList> backups;
    QFileInfoList others;
    for (const QFileInfo& entry : entries) {
        if (entry.isDir() || kept.contains(entry.fileName()))
            continue;
        const QList<FolderBackup> backup = BackupFolder::group({entry.fileName()});
        if (backup.isEmpty())
            others.append(entry);
        else
            backups[backup.first().base].append(entry);
    }
    bool deleted = false;
    for (const QFileInfo& entry : std::as_const(others)) {
        if (old(entry) && QFile::remove(entry.absoluteFilePath()))
            deleted = true;
    }
    for (const QFileInfoList& files : std::as_const(backups)) {
        // One file that is not yet old holds back the whole group, so a script 10 days old whose
        // archive is 3 days old stays.
        if (!std::all_of(files.begin(), files.end(), old))
            continue;
        for (const QFileInfo& entry : files) {
            if (QFile::remove(entry.absoluteFilePath()))
                deleted = true;
        }
    }
    // True as soon as any single remove succeeded, even when others failed.
    return deleted;
}

} // namespace sentinora
