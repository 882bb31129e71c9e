#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace sentinora {

// The name of one backup file: N_ddmmyyyy_hhmmss_backup.<extension>, where N
// stands for the database. The dump pass writes these names and the
// retention, the verification and `estado` read them back; all go through
// the functions here.
struct BackupFileName
{
    QString databasePart; // N as it stands in the name
    QDateTime stamp;
    QString extension; // "sql", "rar", "7z" or "manifest.json"

    // The database this file is a backup of: N read back (see
    // databaseOfFileNamePart), or N as it stands for a name that no
    // encoding wrote, as the files made before names were encoded.
    QString database() const;

    // The file name of `database`'s backup made at `stamp`, without extension.
    static QString base(const QString& database, const QDateTime& stamp);
    // The parts of a backup file's name; nothing for any other file.
    static std::optional<BackupFileName> parse(const QString& fileName);
};

// The stamp of a turn: day, month, four-digit year, '_', hour (00-23),
// minute, second.
QString backupStamp(const QDateTime& moment);

// N for a database name: the name as it is, so that operators' globs and
// restore scripts find `loja-2_*` or `loja.centro_*`, except for what no file
// name may hold or would mislead: / \ : * ? " < > |, control characters, a
// leading '.' (a hidden file) and '@' (which starts an escape) each become
// '@' and four lower-case hex digits of their UTF-16 unit. No two database
// names share an N, and N never holds a path separator.
QString fileNamePart(const QString& database);
// The database name back from N, as written by fileNamePart or by the
// earlier encoding that escaped every character outside [A-Za-z0-9_] (a
// folder may hold both); nothing when N is neither.
std::optional<QString> databaseOfFileNamePart(const QString& part);

} // namespace sentinora
