/*
 * Lists what the off-site repository holds by driving restic in read-only calls. list() fetches
 * the snapshots tagged sentinora and skips those whose short id is not plain hex or that hold none
 * of the requested databases. For each remaining snapshot it lists the files and restores only the
 * manifest files into a per-snapshot subfolder of the caller's folder. Every manifest that reads
 * correctly becomes a RemoteBackup, and the subfolder is removed before the next snapshot. Every
 * restic call passes through run(), which adds --no-lock and turns a failed run into an Error.
 */
#include "OffsiteListing.h"

#include "OffsiteRestore.h"
#include "Restic.h"
#include "core/Errors.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>

namespace sentinora {
namespace {

const QString manifestSuffix = QStringLiteral(".manifest.json");

// restic's --include takes a pattern: its special characters stand for
// themselves here.
QString literalPattern(const QString& path)
{
    QString pattern;
    for (const QChar c : path) {
        // Each of * ? [ ] and backslash gets a backslash before it: /db/a[1].sql becomes
        // /db/a\[1\].sql.
        if (c == u'*' || c == u'?' || c == u'[' || c == u']' || c == u'\\')
            pattern += u'\\';
        pattern += c;
    }
    return pattern;
}

} // namespace

OffsiteListing::OffsiteListing(const Restic& restic, Yield* yield) : m_restic(restic), m_yield(yield) {}

QByteArray OffsiteListing::run(const QStringList& arguments)
{
    // Reads only: no lock, so that a repository on read-only media serves.
    const ResticRun result = m_restic.run(QStringList{QStringLiteral("--no-lock")} + arguments, m_yield);
    // Any failed call throws, so list() stops at the first unreadable step instead of returning a
    // partial listing.
    if (!result.ok())
        throw Error(QStringLiteral("Cópia externa ilegível: ") + result.failure(m_restic.settings().limitMs));
    return result.out;
}

QList<RemoteBackup> OffsiteListing::list(const QStringList& databases, const QString& folder)
{
    // Only 8 to 64 lowercase hex characters pass. The id also names the staging subfolder and is
    // passed as a restic argument, so any other value is skipped.
    static const QRegularExpression snapshotId(QStringLiteral("^[0-9a-f]{8,64}$"));
    const QJsonArray snapshots =
        QJsonDocument::fromJson(run({QStringLiteral("snapshots"), QStringLiteral("--json"),
                                     QStringLiteral("--tag"), QStringLiteral("sentinora")}))
            .array();
    QList<RemoteBackup> found;
    for (const QJsonValue& value : snapshots) {
        const QJsonObject snapshot = value.toObject();
        const QString id = snapshot.value(u"short_id").toString();
        if (!snapshotId.match(id).hasMatch())
            continue;
        // The snapshots that hold none of the databases asked for need not
        // be opened.
        if (!databases.isEmpty() &&
            std::none_of(databases.begin(), databases.end(),
                         [&snapshot](const QString& db) { return OffsiteRestore::holds(snapshot, db); }))
            continue;
        QStringList manifests;
        // restic ls --json prints one JSON object per line. A line that is not an object parses to
        // an empty object, whose type is not file, so it drops out.
        for (const QByteArray& line : run({QStringLiteral("ls"), QStringLiteral("--json"), id}).split('\n')) {
            const QJsonObject node = QJsonDocument::fromJson(line).object();
            const QString path = node.value(u"path").toString();
            if (node.value(u"type").toString() == u"file" && path.endsWith(manifestSuffix))
                manifests.append(path);
        }
        if (manifests.isEmpty())
            continue;
        // One subfolder per snapshot id keeps the manifests of different snapshots apart.
        const QString staging = QDir(folder).filePath(id);
        // The include patterns limit the restore to the manifests; the scripts stay in the
        // repository.
        QStringList arguments{QStringLiteral("restore"), id, QStringLiteral("--target"), staging};
        for (const QString& path : std::as_const(manifests))
            arguments << QStringLiteral("--include") << literalPattern(path);
        run(arguments);
        // The snapshot time is parsed with milliseconds and then shown in local time.
        const QDateTime time =
            QDateTime::fromString(snapshot.value(u"time").toString(), Qt::ISODateWithMs).toLocalTime();
        for (const QString& path : std::as_const(manifests)) {
            try {
                // The listed path is absolute within the snapshot, so appending it to the staging
                // folder gives where restic wrote the file.
                const BackupManifest manifest = BackupManifest::read(staging + path);
                if (databases.isEmpty() || databases.contains(manifest.database))
                    found.append({id, time, manifest});
            } catch (const Error&) {
                // Not a manifest of ours.
            }
        }
        QDir(staging).removeRecursively();
    }
    // Sorted newest dump first. The sort is stable, so backups with the same start keep the
    // snapshots' order.
    std::stable_sort(found.begin(), found.end(), [](const RemoteBackup& a, const RemoteBackup& b) {
        return a.manifest.dumpStart > b.manifest.dumpStart;
    });
    return found;
}

} // namespace sentinora
