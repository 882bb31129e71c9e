/*
 * Builds from one listing of the backup folder each database's backups, newest first, and judges a
 * database on request. The constructor pairs scripts and archives by database and stamp, resolves
 * shortened names through manifests, and sets future-stamped backups aside; database() takes the
 * newest script and archive, tests that archive, then walks the list for the newest good backup.
 * The two static checks read only the file they are given.
 */
#include "BackupInventory.h"

#include "backup/BackupFileName.h"
#include "backup/BackupManifest.h"
#include "core/Errors.h"
#include "verify/CompleteBackups.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>

namespace sentinora {
namespace {

// Older archives tested per database while looking for a good backup.
constexpr int maxArchiveTests = 3;

// Returns the first name found on the PATH, in the order given; empty when none is.
QString findProgram(const QStringList& names)
{
    for (const QString& name : names) {
        const QString path = QStandardPaths::findExecutable(name);
        if (!path.isEmpty())
            return path;
    }
    return {};
}

// The database a shortened N stands for, from a manifest of its backups
// that names a database whose N it is; N itself when none does.
QString shortenedDatabase(const QString& part, const QStringList& manifests)
{
    // The first readable manifest whose database shortens back to this N wins; unreadable ones are
    // skipped.
    for (const QString& path : manifests) {
        try {
            const QString database = BackupManifest::read(path).database;
            if (fileNamePart(database) == part)
                return database;
        } catch (const Error&) {
            // Another manifest of the same N may still say.
        }
    }
    return part;
}

} // namespace

BackupInventory::BackupInventory(QString folder, const QDateTime& now, int archiveTestLimitMs)
    : m_folder(std::move(folder)), m_limitMs(archiveTestLimitMs)
{
    const QFileInfoList entries = QDir(m_folder).entryInfoList(QDir::Files);
    QHash<QString, QHash<QString, Backup>> byDatabase;
    QHash<QString, QStringList> shortenedManifests; // by N
    for (const QFileInfo& entry : entries) {
        const std::optional<BackupFileName> name = BackupFileName::parse(entry.fileName());
        if (!name)
            continue;
        // Manifests are not backups; only a shortened N keeps them, to recover the full name.
        if (name->extension == u"manifest.json") {
            if (isShortenedPart(name->databasePart))
                shortenedManifests[name->databasePart].append(entry.absoluteFilePath());
            continue;
        }
        // By the database, as the dump pass names its files: `loja-2` is
        // found under "loja-2_" and under last round's "loja@002d2_".
        Backup& backup = byDatabase[name->database()][backupStamp(name->stamp)];
        backup.stamp = name->stamp;
        const BackupFile file{entry.absoluteFilePath(), name->stamp, entry.size()};
        // Of two archives with one stamp, the larger is kept.
        if (name->extension == u"sql")
            backup.script = file;
        else if (!backup.archive || backup.archive->size < file.size)
            backup.archive = file;
    }
    for (auto it = byDatabase.begin(); it != byDatabase.end(); ++it) {
        const QString database = isShortenedPart(it.key())
                                     ? shortenedDatabase(it.key(), shortenedManifests.value(it.key()))
                                     : it.key();
        // Last round's whole N and today's shortened one meet here.
        QList<Backup>& list = m_backups[database];
        for (const Backup& backup : std::as_const(it.value())) {
            // Future backups are only remembered by their newest stamp; as the list already
            // exists, a database with only future backups still shows in databases().
            if (!isFutureStamp(backup.stamp, now))
                list.append(backup);
            else if (!m_future.contains(database) || m_future[database] < backup.stamp)
                m_future[database] = backup.stamp;
        }
    }
    // database() relies on this newest-first order.
    for (QList<Backup>& list : m_backups)
        std::sort(list.begin(), list.end(),
                  [](const Backup& a, const Backup& b) { return a.stamp > b.stamp; });
}

QStringList BackupInventory::databases() const
{
    QStringList names = m_backups.keys();
    names.sort();
    return names;
}

DatabaseBackups BackupInventory::database(const QString& name)
{
    DatabaseBackups result;
    result.database = name;
    result.future = m_future.value(name);
    const QList<Backup> backups = m_backups.value(name);
    // Newest script and newest archive are taken independently, so they may belong to different
    // backups.
    for (const Backup& b : backups) {
        if (b.script && !result.script) {
            result.script = b.script;
            result.scriptComplete = scriptComplete(b.script->path);
        }
        if (b.archive && !result.archive) {
            result.archive = b.archive;
            result.archiveTest = testArchive(b.archive->path, m_limitMs, result.archiveDetail);
        }
    }
    // Caps tests of older archives at maxArchiveTests: with the default 120000 ms limit, one call
    // may run four tests of two minutes each.
    int tests = 0;
    for (const Backup& b : backups) {
        bool good = false;
        if (b.script)
            good = b.script == result.script ? result.scriptComplete : scriptComplete(b.script->path);
        if (!good && b.archive) {
            // Past the cap, an untested archive counts as not good.
            if (result.archive && b.archive->path == result.archive->path) {
                good = result.archiveTest == ArchiveTest::Good;
            } else if (tests < maxArchiveTests) {
                ++tests;
                QString detail;
                good = testArchive(b.archive->path, m_limitMs, detail) == ArchiveTest::Good;
            }
        }
        // The first good backup in newest-first order is the newest good one; if none is good,
        // newestGood stays invalid.
        if (good) {
            result.newestGood = b.stamp;
            break;
        }
    }
    return result;
}

bool BackupInventory::scriptComplete(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Only the last 256 bytes are read; a 100-byte file is read from offset 0, whole. A file that
    // cannot be opened counts as incomplete.
    file.seek(std::max<qint64>(0, file.size() - 256));
    return file.readAll().contains("-- Dump completed");
}

ArchiveTest BackupInventory::testArchive(const QString& path, int limitMs, QString& detail)
{
    // Any path not ending in ".rar", compared case-sensitively, goes to the 7z programs.
    const bool rar = path.endsWith(QStringLiteral(".rar"));
    const QString program = rar ? findProgram({QStringLiteral("rar"), QStringLiteral("unrar")})
                                : findProgram({QStringLiteral("7zz"), QStringLiteral("7z")});
    if (program.isEmpty()) {
        detail = QStringLiteral("nenhum programa para testar o arquivo");
        return ArchiveTest::Untested;
    }
    QProcess process;
    // A null standard input keeps a prompt from waiting; only standard error is kept, for the
    // detail.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // "-p-": a RAR archive with a password is not waited on for one.
    const QStringList arguments = rar ? QStringList{QStringLiteral("t"), QStringLiteral("-inul"),
                                                    QStringLiteral("-p-"), QStringLiteral("--"), path}
                                      : QStringList{QStringLiteral("t"), QStringLiteral("-bso0"),
                                                    QStringLiteral("-bsp0"), QStringLiteral("--"), path};
    process.start(program, arguments);
    // False both on timeout and when the program never started; the state tells which. A running
    // test is killed and given 5 seconds to end.
    if (!process.waitForFinished(limitMs)) {
        const bool started = process.state() != QProcess::NotRunning;
        process.kill();
        process.waitForFinished(5000);
        detail = started ? QStringLiteral("o teste passou do tempo limite") : process.errorString();
        return ArchiveTest::Untested;
    }
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return ArchiveTest::Good;
    // Standard error, flattened and cut to 200 characters, is the detail; failing that, the exit
    // code.
    detail = QString::fromLocal8Bit(process.readAllStandardError()).simplified().left(200);
    if (detail.isEmpty())
        detail = QStringLiteral("o teste do arquivo falhou (código %1)").arg(process.exitCode());
    return ArchiveTest::Bad;
}

} // namespace sentinora
