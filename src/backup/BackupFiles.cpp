#include "BackupFiles.h"

#include "config/MarkerFiles.h"
#include "config/Paths.h"
#include "core/Errors.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace sentinora {
namespace {

#ifdef Q_OS_WIN
const QString scriptSubfolder = QStringLiteral("BKP\\BKP\\");
bool endsWithSeparator(const QString& path)
{
    return path.endsWith(u'\\') || path.endsWith(u'/');
}
constexpr QChar separator = u'\\';
#else
// Lower case, as the agent's other folders under the drive root.
const QString scriptSubfolder = QStringLiteral("bkp/bkp/");
bool endsWithSeparator(const QString& path)
{
    return path.endsWith(u'/');
}
constexpr QChar separator = u'/';
#endif

} // namespace

BackupFiles BackupFiles::make(const QString& root, const QString& database, const QDateTime& stamp)
{
    BackupFiles files;
    files.folder = root + scriptSubfolder;
    files.archiveBase = (files.folder + BackupFileName::base(database, stamp)).trimmed();
    files.script = files.archiveBase + QStringLiteral(".sql");
    return files;
}

bool isExcludedDatabase(const QString& name)
{
    return name == u"mysql" || name == u"test" || name == u"information_schema";
}

QString backupRoot(const Paths& paths)
{
    const QString marker = paths.bkpFile(QStringLiteral("bkp.txt"));
    if (QFileInfo::exists(marker)) {
        QString root = markers::readFirstLine(marker).trimmed();
        // An empty line names no folder: the backups would land in whatever
        // folder the program was started from.
        if (!root.isEmpty()) {
            // The rest of every path is appended directly: without the
            // separator the folders would be made beside the root.
            if (!endsWithSeparator(root))
                root += separator;
            QDir().mkpath(root);
            return root;
        }
    }
    return paths.fromWindows(QStringLiteral("c:\\"));
}

QString backupFolder(const Paths& paths)
{
    return backupRoot(paths) + scriptSubfolder;
}

QStringList watchedDisks(const Paths& paths)
{
    const QString root = paths.root();
    QString folder;
    try {
        folder = backupFolder(paths);
    } catch (const Error&) {
        return {root};
    }
    QDir existing(folder);
    while (!existing.exists() && !existing.isRoot())
        existing.setPath(QFileInfo(existing.absolutePath()).path());
    const QString measured = existing.exists() ? existing.absolutePath() : folder;
    const QStorageInfo there(measured);
    const QStorageInfo rootDisk(root);
    if (there.isValid() && rootDisk.isValid() && there.device() == rootDisk.device() &&
        there.rootPath() == rootDisk.rootPath())
        return {measured};
    return {measured, root};
}

} // namespace sentinora
