#include "Retention.h"

#include "BackupFileName.h"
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
    modified.setTime(QTime(t.hour(), t.minute(), t.second() - t.second() % 2));
    return modified;
}

namespace {

// N_ddmmyyyy_hhmmss for a file of a backup (its script, archive or
// manifest); empty for any other file.
QString backupOf(const QString& fileName)
{
    const std::optional<BackupFileName> parsed = BackupFileName::parse(fileName);
    return parsed ? parsed->databasePart + u'_' + backupStamp(parsed->stamp) : QString();
}

} // namespace

QSet<QString> newestBackups(const QStringList& fileNames)
{
    struct Newest
    {
        QDateTime stamp;
        QStringList names;
    };
    QHash<QString, Newest> byDatabase;
    for (const QString& name : fileNames) {
        const std::optional<BackupFileName> parsed = BackupFileName::parse(name);
        if (!parsed)
            continue;
        // Today's names and the earlier encoding's group under one database.
        const QDateTime& stamp = parsed->stamp;
        Newest& newest = byDatabase[parsed->database()];
        if (!newest.stamp.isValid() || stamp > newest.stamp)
            newest = Newest{stamp, {name}};
        else if (stamp == newest.stamp)
            newest.names.append(name);
    }
    QSet<QString> kept;
    for (const Newest& newest : std::as_const(byDatabase)) {
        for (const QString& name : newest.names)
            kept.insert(name);
    }
    return kept;
}

bool ApagarArquivosAntigos(const QString& pasta, int dias, const QDateTime& agora)
{
    if (dias < minimumDays)
        return false;
    const QDir folder(pasta);
    const QFileInfoList entries = folder.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    QStringList files;
    for (const QFileInfo& entry : entries) {
        if (!entry.isDir())
            files.append(entry.fileName());
    }
    const QSet<QString> kept = newestBackups(files);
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
        const QString backup = backupOf(entry.fileName());
        if (backup.isEmpty())
            others.append(entry);
        else
            backups[backup].append(entry);
    }
    bool deleted = false;
    for (const QFileInfo& entry : std::as_const(others)) {
        if (old(entry) && QFile::remove(entry.absoluteFilePath()))
            deleted = true;
    }
    for (const QFileInfoList& files : std::as_const(backups)) {
        if (!std::all_of(files.begin(), files.end(), old))
            continue;
        for (const QFileInfo& entry : files) {
            if (QFile::remove(entry.absoluteFilePath()))
                deleted = true;
        }
    }
    return deleted;
}

} // namespace sentinora
