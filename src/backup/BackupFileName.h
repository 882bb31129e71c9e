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
    // encoding wrote, as the files made before names were encoded, and for
    // a shortened N (its manifest holds the full name). Either way one
    // database gives one value.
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
// A name whose N would not fit in a file name with the longest suffix a
// backup adds is shortened: the start of its N, "@h" and 16 hex digits of
// the SHA-256 of the full name (see isShortenedPart). The same name always
// gives the same N.
QString fileNamePart(const QString& database);
// Whether N was shortened by fileNamePart: only the backup's manifest then
// knows the database's full name.
bool isShortenedPart(const QString& part);
// The longest N in UTF-8 bytes: a file name holds 255 bytes, and a backup
// adds "_ddmmyyyy_hhmmss_backup.manifest.json" (37) and, while a file is
// being written, a temporary suffix; 32 bytes are left for that.
constexpr qsizetype maxFileNamePartBytes = 255 - 37 - 32;
// The database name back from N, as written by fileNamePart or by the
// earlier encoding that escaped every character outside [A-Za-z0-9_] (a
// folder may hold both); nothing when N is neither.
std::optional<QString> databaseOfFileNamePart(const QString& part);

} // namespace sentinora
