#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace sentinora {

// The name of one backup file: N_ddmmyyyy_hhmmss_backup.<extension>, where N
// stands for the database. The dump pass writes these names and the
// retention reads them back; both go through the functions here.
struct BackupFileName
{
    QString databasePart; // N as it stands in the name
    QDateTime stamp;
    QString extension; // "sql", "rar", "7z" or "manifest.json"

    // The file name of `database`'s backup made at `stamp`, without extension.
    static QString base(const QString& database, const QDateTime& stamp);
    // The parts of a backup file's name; nothing for any other file.
    static std::optional<BackupFileName> parse(const QString& fileName);
};

// The stamp of a turn: day, month, four-digit year, '_', hour (00-23),
// minute, second.
QString backupStamp(const QDateTime& moment);

// N for a database name. Letters, digits and '_' stand as they are, so the
// backups of ordinary names keep the names they always had; every other
// UTF-16 unit, '@' included, becomes '@' and four lower-case hex digits.
// No two database names share an N, and N never holds a path separator.
QString fileNamePart(const QString& database);
// The database name back from N; nothing when N is not such a name.
std::optional<QString> databaseOfFileNamePart(const QString& part);

} // namespace sentinora
