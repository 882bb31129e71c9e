/*
 * Brings one database's backup back from restic in two restores. The first restores every manifest
 * the snapshot lists, to find the one naming the database. The second restores only the .sql
 * script that sits beside that manifest. The script is checked against the manifest's size and
 * SHA-256, then both files are moved to the top of the caller's folder and the staging subfolder
 * is deleted. When no snapshot is named, newestSnapshot and holds choose one. removeAbandoned
 * clears folders with folderPrefix left under the temp folder, and every restic call passes
 * through run(), which adds --no-lock and throws Error on failure.
 */
#include "OffsiteRestore.h"

#include "Restic.h"
#include "backup/BackupFileName.h"
#include "backup/HeldFolder.h"
#include "core/Errors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace sentinora {
namespace {

const QString manifestSuffix = QStringLiteral(".manifest.json");

QByteArray sha256Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Arquivo restaurado ilegível: ") + path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the open file through to its end in pieces, so a large script is hashed
    // without being held in memory; the hex digest is what the manifest's sha256 is compared with.
    hash.addData(&file);
    return hash.result().toHex();
}

// restic's --include takes a pattern: its special characters stand for
// themselves here.
QString literalPattern(const QString& path)
{
    QString pattern;
    for (const QChar c : path) {
        if (c == u'*' || c == u'?' || c == u'[' || c == u']' || c == u'\\')
            pattern += u'\\';
        pattern += c;
    }
    return pattern;
}

} // namespace

const QString OffsiteRestore::folderPrefix = QStringLiteral("sentinora-remoto-");

QStringList OffsiteRestore::removeAbandoned()
{
    QStringList lines;
    // Each folder HeldFolder removed becomes one line for the caller to log.
    for (const QString& path : HeldFolder::removeAbandoned(QDir::tempPath(), folderPrefix))
        lines.append(QStringLiteral("Apagada pasta de restauração abandonada: ") + path);
    return lines;
}

OffsiteRestore::OffsiteRestore(const Restic& restic, Yield* yield) : m_restic(restic), m_yield(yield) {}

QByteArray OffsiteRestore::run(const QStringList& arguments)
{
    const ResticRun result = m_restic.run(QStringList{QStringLiteral("--no-lock")} + arguments, m_yield);
    if (!result.ok())
        throw Error(QStringLiteral("Restauração da cópia externa: ") +
                    result.failure(m_restic.settings().limitMs));
    return result.out;
}

QString OffsiteRestore::newestSnapshot(const QString& database)
{
    const QJsonArray snapshots =
        QJsonDocument::fromJson(run({QStringLiteral("snapshots"), QStringLiteral("--json"),
                                     QStringLiteral("--tag"), QStringLiteral("sentinora")}))
            .array();
    // restic lists them oldest first.
    QString newest;
    // The list runs oldest first, so the last match wins: with snapshots A, B and C, where A and C
    // hold the database, C's full id is returned.
    for (const QJsonValue& value : snapshots) {
        const QJsonObject snapshot = value.toObject();
        if (holds(snapshot, database))
            newest = snapshot.value(u"id").toString();
    }
    return newest;
}

bool OffsiteRestore::holds(const QJsonObject& snapshot, const QString& database)
{
    // A path matches when its file name parses as a backup file name whose database part equals
    // the database's file-name form, or whose decoded database equals the name itself.
    const QString part = fileNamePart(database);
    for (const QJsonValue& path : snapshot.value(u"paths").toArray()) {
        const std::optional<BackupFileName> name =
            BackupFileName::parse(QFileInfo(path.toString()).fileName());
        if (name && (name->databasePart == part || name->database() == database))
            return true;
    }
    // With no path matching, a tag equal to the database name still counts.
    return snapshot.value(u"tags").toArray().contains(database);
}

RestoredCopy OffsiteRestore::restore(const QString& database, const QString& snapshot, const QString& folder)
{
    // Takes 4 to 64 hex digits of either case, so both a short id typed by hand and a full id
    // pass; anything else is refused before restic sees it.
    static const QRegularExpression snapshotId(QStringLiteral("^[0-9a-fA-F]{4,64}$"));
    RestoredCopy copy;
    copy.snapshot = snapshot.isEmpty() ? newestSnapshot(database) : snapshot;
    if (copy.snapshot.isEmpty())
        throw Error(QStringLiteral("Nenhuma cópia externa do banco ") + database);
    if (!snapshotId.match(copy.snapshot).hasMatch())
        throw Error(QStringLiteral("Snapshot inválido: ") + copy.snapshot);

    // The manifests of the snapshot: small, and the only place the
    // database's full name is written.
    QStringList manifests;
    for (const QByteArray& line :
         run({QStringLiteral("ls"), QStringLiteral("--json"), copy.snapshot}).split('\n')) {
        const QJsonObject node = QJsonDocument::fromJson(line).object();
        const QString path = node.value(u"path").toString();
        if (node.value(u"type").toString() == u"file" && path.endsWith(manifestSuffix))
            manifests.append(path);
    }
    if (manifests.isEmpty())
        throw Error(QStringLiteral("O snapshot %1 não tem backups").arg(copy.snapshot));
    // Staging is a snapshot subfolder of the caller's folder, removed once both files have been
    // moved out of it.
    const QString staging = QDir(folder).filePath(QStringLiteral("snapshot"));
    QStringList arguments{QStringLiteral("restore"), copy.snapshot, QStringLiteral("--target"), staging};
    for (const QString& path : manifests)
        arguments << QStringLiteral("--include") << literalPattern(path);
    run(arguments);

    QString found;
    for (const QString& path : manifests) {
        try {
            const BackupManifest manifest = BackupManifest::read(staging + path);
            // The first manifest that names the database wins; a manifest that fails to read is
            // skipped.
            if (manifest.database == database) {
                found = path;
                copy.manifest = manifest;
                break;
            }
        } catch (const Error&) {
            // Not a manifest of ours: the next one.
        }
    }
    if (found.isEmpty())
        throw Error(QStringLiteral("O snapshot %1 não tem backup do banco %2").arg(copy.snapshot, database));
    // The script's path is the manifest's with the suffix swapped: /x/db.manifest.json gives
    // /x/db.sql.
    const QString scriptInSnapshot = found.chopped(manifestSuffix.size()) + QStringLiteral(".sql");
    // The second restore writes only that script into the same staging folder, beside the
    // manifests already there.
    run({QStringLiteral("restore"), copy.snapshot, QStringLiteral("--target"), staging,
         QStringLiteral("--include"), literalPattern(scriptInSnapshot)});

    const QString script = staging + scriptInSnapshot;
    if (!QFileInfo::exists(script))
        throw Error(QStringLiteral("O snapshot %1 não tem o script %2").arg(copy.snapshot, scriptInSnapshot));
    // The size is compared first, so a script of the wrong length fails without being hashed.
    if (QFileInfo(script).size() != copy.manifest.size || sha256Of(script) != copy.manifest.sha256)
        throw Error(QStringLiteral("O script restaurado não confere com o manifesto (tamanho ou SHA-256): ") +
                    scriptInSnapshot);
    // Side by side at the top of the folder, by their own names.
    copy.script = QDir(folder).filePath(QFileInfo(script).fileName());
    copy.manifestPath = QDir(folder).filePath(QFileInfo(found).fileName());
    // If either move fails, the Error is thrown and staging is left in place.
    if (!QFile::rename(script, copy.script) || !QFile::rename(staging + found, copy.manifestPath))
        throw Error(QStringLiteral("Arquivos restaurados não puderam ser movidos para ") + folder);
    QDir(staging).removeRecursively();
    return copy;
}

} // namespace sentinora
