/*
 * Judges one database's backups in the folder's list. of() first takes the first script and the
 * first archive in that list as the newest, checks the script's completion line and tests that
 * archive. A second pass then walks the list for the first good backup that is not a restore's
 * safety copy. This pass reuses the results already found for those same paths and tests at most
 * three other archives. Files this account may not read count as good and set byName.
 */
#include "GoodBackups.h"

#include <QFile>
#include <cerrno>
#include <unistd.h>

namespace sentinora {
namespace {

// Older archives tested per database while looking for a good backup.
constexpr int maxArchiveTests = 3;

bool unreadable(const QString& path)
{
    // Only EACCES counts. A file that is missing, or fails access() for another reason, is not
    // taken as unreadable.
    return ::access(QFile::encodeName(path).constData(), R_OK) != 0 && errno == EACCES;
}

const QString notRead = QStringLiteral("sem permissão de leitura: julgado pelo nome");

bool hasManifest(const FolderBackup& b)
{
    // A manifest that exists but cannot be read by this account still counts as present.
    return b.manifest.has_value() || (!b.manifestPath.isEmpty() && unreadable(b.manifestPath));
}

} // namespace

GoodBackups::GoodBackups(const BackupFolder& folder, ArchiveCheck& archives)
    : m_folder(folder), m_archives(archives)
{
}

DatabaseBackups GoodBackups::of(const QString& database)
{
    DatabaseBackups result;
    result.database = database;
    result.futureBackup = m_folder.future(database);
    if (result.futureBackup)
        result.future = result.futureBackup->stamp;
    const QList<FolderBackup> backups = m_folder.of(database);
    for (const FolderBackup& b : backups) {
        // The !result.script test keeps only the first script of the list.
        if (!b.script.isEmpty() && !result.script) {
            result.script = BackupFile{b.script, b.stamp, b.scriptSize, hasManifest(b)};
            result.byName = unreadable(b.script);
            // An unreadable script is counted complete without being read.
            result.scriptComplete = result.byName || BackupFolder::scriptComplete(b.script);
        }
        if (!b.archive.isEmpty() && !result.archive) {
            result.archive = BackupFile{b.archive, b.stamp, b.archiveSize, hasManifest(b)};
            if (unreadable(b.archive)) {
                result.byName = true;
                result.archiveDetail = notRead;
            } else {
                result.archiveTest = m_archives.test(b.archive, result.archiveDetail);
            }
        }
    }
    int tests = 0;
    for (const FolderBackup& b : backups) {
        // What a restore replaced is kept, but is no backup to go back to.
        if (b.manifest && b.manifest->safety)
            continue;
        bool good = false;
        // For the newest script, the completeness already found is reused rather than read again.
        if (!b.script.isEmpty())
            good = b.script == result.script->path
                       ? result.scriptComplete
                       : unreadable(b.script) || BackupFolder::scriptComplete(b.script);
        if (!good && !b.archive.isEmpty()) {
            if (unreadable(b.archive)) {
                good = true;
            } else if (b.archive == result.archive->path) {
                good = result.archiveTest == ArchiveTest::Good;
            } else if (tests < maxArchiveTests) {
                ++tests;
                QString detail;
                good = m_archives.test(b.archive, detail) == ArchiveTest::Good;
            }
        }
        // The first good backup in list order is taken, so the loop stops there.
        if (good) {
            result.good = b;
            result.newestGood = b.stamp;
            break;
        }
    }
    return result;
}

} // namespace sentinora
