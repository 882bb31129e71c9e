#include "GoodBackups.h"

namespace sentinora {
namespace {

// Older archives tested per database while looking for a good backup.
constexpr int maxArchiveTests = 3;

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
        if (!b.script.isEmpty() && !result.script) {
            result.script = BackupFile{b.script, b.stamp, b.scriptSize};
            result.scriptComplete = BackupFolder::scriptComplete(b.script);
        }
        if (!b.archive.isEmpty() && !result.archive) {
            result.archive = BackupFile{b.archive, b.stamp, b.archiveSize};
            result.archiveTest = m_archives.test(b.archive, result.archiveDetail);
        }
    }
    int tests = 0;
    for (const FolderBackup& b : backups) {
        bool good = false;
        if (!b.script.isEmpty())
            good = b.script == result.script->path ? result.scriptComplete
                                                   : BackupFolder::scriptComplete(b.script);
        if (!good && !b.archive.isEmpty()) {
            if (b.archive == result.archive->path) {
                good = result.archiveTest == ArchiveTest::Good;
            } else if (tests < maxArchiveTests) {
                ++tests;
                QString detail;
                good = m_archives.test(b.archive, detail) == ArchiveTest::Good;
            }
        }
        if (good) {
            result.good = b;
            result.newestGood = b.stamp;
            break;
        }
    }
    return result;
}

} // namespace sentinora
