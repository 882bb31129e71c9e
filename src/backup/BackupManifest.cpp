/*
 * Turns a finished dump script into its manifest and reads manifests back. readScript streams the
 * script once in chunks, hashing it with SHA-256 and feeding the same chunks to the content reader
 * that finds its tables, views, routines, triggers and completion line. acceptScript uses that
 * reading to turn down an incomplete script, deleting it, and otherwise writes the manifest beside
 * the script at pathFor's path. A manifest is JSON with Portuguese keys. write replaces the file
 * whole through QSaveFile, and read, through fromJson, turns down a file missing the database, the
 * script name, a 64-character hash or a non-negative size.
 */
#include "BackupManifest.h"

#include "core/Errors.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace sentinora {
namespace {

// 1 MiB per read keeps memory use the same whatever the script's size.
constexpr qint64 chunkSize = 1 << 20;

QString timeText(const QDateTime& time)
{
    // Millisecond precision, parsed back by fromJson in the same format.
    return time.toString(Qt::ISODateWithMs);
}

QJsonArray stringArray(const QStringList& list)
{
    QJsonArray array;
    for (const QString& item : list)
        array.append(item);
    return array;
}

QStringList stringList(const QJsonValue& value)
{
    QStringList list;
    for (const QJsonValue& item : value.toArray())
        list.append(item.toString());
    return list;
}

} // namespace

// The sum of the row counts of every table in the manifest.
qint64 BackupManifest::rows() const
{
    qint64 total = 0;
    for (const DumpScriptReader::Table& t : tables)
        total += t.rows;
    return total;
}

QJsonObject BackupManifest::toJson() const
{
    QJsonArray tableArray;
    for (const DumpScriptReader::Table& t : tables)
        tableArray.append(QJsonObject{{QStringLiteral("nome"), t.name}, {QStringLiteral("linhas"), t.rows}});
    QJsonArray routineArray;
    for (const DumpScriptReader::Routine& r : routines)
        routineArray.append(QJsonObject{{QStringLiteral("tipo"), r.type}, {QStringLiteral("nome"), r.name}});
    QJsonObject object{
        {QStringLiteral("banco"), database},        {QStringLiteral("inicio"), timeText(dumpStart)},
        {QStringLiteral("fim"), timeText(dumpEnd)}, {QStringLiteral("script"), script},
        {QStringLiteral("tamanho"), size},          {QStringLiteral("sha256"), QString::fromLatin1(sha256)},
        {QStringLiteral("tabelas"), tableArray},    {QStringLiteral("visoes"), stringArray(views)},
        {QStringLiteral("rotinas"), routineArray},  {QStringLiteral("gatilhos"), stringArray(triggers)},
    };
    // consistent may be unknown. The key is then left out, unlike false, and fromJson restores it
    // only when the key holds a bool.
    if (consistent)
        object.insert(QStringLiteral("consistente"), *consistent);
    // safety is written only when true. A missing key reads back as false.
    if (safety)
        object.insert(QStringLiteral("seguranca"), true);
    return object;
}

BackupManifest BackupManifest::fromJson(const QJsonObject& o)
{
    BackupManifest m;
    m.database = o.value(QStringLiteral("banco")).toString();
    m.dumpStart = QDateTime::fromString(o.value(QStringLiteral("inicio")).toString(), Qt::ISODateWithMs);
    m.dumpEnd = QDateTime::fromString(o.value(QStringLiteral("fim")).toString(), Qt::ISODateWithMs);
    m.script = o.value(QStringLiteral("script")).toString();
    // A missing or non-number size becomes -1 and fails the check below. JSON numbers are doubles,
    // exact up to 2^53 bytes.
    m.size = qint64(o.value(QStringLiteral("tamanho")).toDouble(-1));
    // The hash is kept as hex text, 64 characters for SHA-256's 32 bytes.
    m.sha256 = o.value(QStringLiteral("sha256")).toString().toLatin1();
    for (const QJsonValue& t : o.value(QStringLiteral("tabelas")).toArray())
        m.tables.append(
            {t[QStringLiteral("nome")].toString(), qint64(t[QStringLiteral("linhas")].toDouble())});
    m.views = stringList(o.value(QStringLiteral("visoes")));
    for (const QJsonValue& r : o.value(QStringLiteral("rotinas")).toArray())
        m.routines.append({r[QStringLiteral("tipo")].toString(), r[QStringLiteral("nome")].toString()});
    m.triggers = stringList(o.value(QStringLiteral("gatilhos")));
    if (const QJsonValue consistent = o.value(QStringLiteral("consistente")); consistent.isBool())
        m.consistent = consistent.toBool();
    m.safety = o.value(QStringLiteral("seguranca")).toBool();
    // read adds the manifest's path to this message.
    if (m.database.isEmpty() || m.script.isEmpty() || m.sha256.size() != 64 || m.size < 0)
        throw Error(QStringLiteral("manifesto incompleto"));
    return m;
}

QString BackupManifest::pathFor(const QString& script)
{
    // "…/N_ddmmyyyy_hhmmss_backup.sql" gives "…/N_ddmmyyyy_hhmmss_backup.manifest.json". A path
    // without ".sql" gets the suffix appended as it stands.
    const QString base = script.endsWith(QStringLiteral(".sql")) ? script.chopped(4) : script;
    return base + QStringLiteral(".manifest.json");
}

void BackupManifest::write(const QString& path) const
{
    // QSaveFile writes a temporary file, and only commit replaces `path`, so a write that fails
    // leaves an earlier manifest whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("Não foi possível gravar o manifesto ") + path + QStringLiteral(": ") +
                    file.errorString());
    // The manifest can be read and written by its owner only.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(toJson()).toJson(QJsonDocument::Indented));
    if (!file.commit())
        throw Error(QStringLiteral("Não foi possível gravar o manifesto ") + path + QStringLiteral(": ") +
                    file.errorString());
}

BackupManifest BackupManifest::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Não foi possível ler o manifesto ") + path + QStringLiteral(": ") +
                    file.errorString());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // A document that parses but is not a JSON object is turned down too.
    if (!document.isObject())
        throw Error(QStringLiteral("Manifesto inválido: ") + path + QStringLiteral(": ") +
                    error.errorString());
    // fromJson's error is thrown again with the path in front, so the message names the file.
    try {
        return fromJson(document.object());
    } catch (const Error& e) {
        throw Error(QStringLiteral("Manifesto inválido: ") + path + QStringLiteral(": ") + e.message());
    }
}

ScriptReading readScript(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Não foi possível ler o script ") + path + QStringLiteral(": ") +
                    file.errorString());
    ScriptReading reading;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray chunk;
    for (;;) {
        chunk = file.read(chunkSize);
        // An empty read ends the loop both at the end of the file and on a read error; the check
        // after the loop tells them apart.
        if (chunk.isEmpty())
            break;
        hash.addData(chunk);
        reading.content.feed(chunk);
        // The size counts the bytes read and hashed, not what the file system reports.
        reading.size += chunk.size();
    }
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Não foi possível ler o script ") + path + QStringLiteral(": ") +
                    file.errorString());
    // finish comes after the last chunk and before completed() and the lists are asked for.
    reading.content.finish();
    // Hex text, 64 characters, the length fromJson requires.
    reading.sha256 = hash.result().toHex();
    return reading;
}

} // namespace sentinora

namespace sentinora {

BackupManifest acceptScript(const QString& database, const QString& script, const QDateTime& dumpStart,
                            const QDateTime& dumpEnd, bool consistent)
{
    const ScriptReading reading = readScript(script);
    // An incomplete script is deleted and no manifest is written, so the cut-short dump leaves
    // neither file behind.
    if (!reading.content.completed()) {
        QFile::remove(script);
        throw Error(QStringLiteral("o script terminou sem a linha de conclusão do dump (incompleto)"));
    }
    BackupManifest m;
    m.database = database;
    m.dumpStart = dumpStart;
    m.dumpEnd = dumpEnd;
    m.consistent = consistent;
    // Only the file name is stored, so the manifest still matches its script after the folder is
    // moved.
    m.script = QFileInfo(script).fileName();
    m.size = reading.size;
    m.sha256 = reading.sha256;
    m.tables = reading.content.tables();
    m.views = reading.content.views();
    m.routines = reading.content.routines();
    m.triggers = reading.content.triggers();
    // The manifest is written last, once the whole script has been read and found complete.
    m.write(BackupManifest::pathFor(script));
    return m;
}

} // namespace sentinora
