#pragma once

#include "DumpScriptReader.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace sentinora {

// What one backup holds, written beside its script when the dump is
// complete: the database, when the dump ran, whether the script is a copy of
// one point in time, the script's size and SHA-256, and what the script
// creates (each table with its row count, the views, routines and
// triggers). The test restore checks a backup against it. A backup is its
// script, its archive and this manifest, kept and removed together.
struct BackupManifest
{
    QString database;
    QDateTime dumpStart;
    QDateTime dumpEnd;
    // Whether every table was read at one point in time: false when the
    // MyISAM tables could not be held still while they were read, so a
    // sale made during the dump may be in it only in part. Manifests
    // written before this was recorded have no answer.
    std::optional<bool> consistent;
    QString script; // the script's file name
    qint64 size = 0;
    QByteArray sha256; // hex, lower case
    QList<DumpScriptReader::Table> tables;
    QStringList views;
    QList<DumpScriptReader::Routine> routines;
    QStringList triggers;
    // Made by a restore just before it replaced the database ("seguranca"):
    // the state being replaced, often empty or damaged, never taken as
    // the newest good backup.
    bool safety = false;

    qint64 rows() const;

    QJsonObject toJson() const;
    // Throws Error when `object` is not a manifest.
    static BackupManifest fromJson(const QJsonObject& object);

    // The manifest's file beside a script: N_stamp_backup.manifest.json.
    static QString pathFor(const QString& script);
    // Writes it owner-only, atomically. Throws Error.
    void write(const QString& path) const;
    // Throws Error when the file cannot be read or is not a manifest.
    static BackupManifest read(const QString& path);
};

// A script read back once: its size and SHA-256, what it creates, and
// whether it ended with the dump tool's completion line.
struct ScriptReading
{
    qint64 size = 0;
    QByteArray sha256; // hex, lower case
    DumpScriptReader content;
};

// Throws Error when the file cannot be read.
ScriptReading readScript(const QString& path);

} // namespace sentinora

namespace sentinora {

// The dump pass's check of a script the dump tool says it wrote: read back
// once; without the completion line it is removed and Error thrown (as for a
// failed dump); otherwise its manifest is written beside it and returned.
BackupManifest acceptScript(const QString& database, const QString& script, const QDateTime& dumpStart,
                            const QDateTime& dumpEnd, bool consistent);

} // namespace sentinora
