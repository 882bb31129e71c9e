/*
 * Writes the abandoned files with no holder, then creates held ones through HeldFile and
 * HeldFolder. The held ones live as long as this object, and both sets of paths are listed for the
 * test to check after a start.
 */
#include "Leftovers.h"

#include "TestFiles.h"
#include "core/Errors.h"

#include <QFileInfo>

namespace sentinora::test {

Leftovers::Leftovers(const QString& backupFolder, const QString& runtime, const QString& tmp)
{
    const QString part = QDir(backupFolder).filePath(QStringLiteral("loja_01022025_030000_backup.sql.part"));
    const QString options = QDir(runtime).filePath(QStringLiteral("sentinora-client-morto.cnf"));
    const QString folder = QDir(tmp).filePath(QStringLiteral("sentinora-verificar-morto"));
    // Half an archive: no pass holds the backup folder.
    const QString archive = QDir(backupFolder).filePath(QStringLiteral("loja_01022025_030000_backup.7z.tmp"));
    // A killed run's files: there, and held by nobody.
    for (const QString& path : {part, options, archive, QDir(folder).filePath(HeldFolder::markerName),
                                QDir(folder).filePath(QStringLiteral("dados/loja/cadprod.ibd"))}) {
        // Any file that cannot be written throws, so a test never starts with part of the
        // leftovers missing.
        if (!writeFile(path, "restos"))
            throw Error(QStringLiteral("cannot write ") + path);
    }
    // The dead restore is listed as its folder, not as the two files written inside it.
    abandoned = {part, options, folder, archive};

    // These holders are kept in members, so the files stay held until the Leftovers object goes.
    m_files.push_back(std::make_unique<HeldFile>(
        QDir(backupFolder).filePath(QStringLiteral("loja_01022025_040000_backup.sql.part"))));
    m_files.push_back(
        std::make_unique<HeldFile>(QDir(runtime).filePath(QStringLiteral("sentinora-client-vivo.cnf"))));
    m_folder = std::make_unique<HeldFolder>(tmp, QStringLiteral("sentinora-verificar-"));
    if (!m_folder->isValid())
        throw Error(QStringLiteral("cannot make a held folder in ") + tmp);
    // In order: the held script, the held option file, the held folder.
    held = {m_files[0]->path(), m_files[1]->path(), m_folder->path()};
}

QStringList Leftovers::existing(const QStringList& paths)
{
    QStringList found;
    // Keeps the order of paths, so the result compares directly with abandoned or held.
    for (const QString& path : paths) {
        if (QFileInfo::exists(path))
            found.append(path);
    }
    return found;
}

} // namespace sentinora::test
