#pragma once

#include "backup/HeldFile.h"
#include "backup/HeldFolder.h"

#include <QStringList>
#include <memory>
#include <vector>

namespace sentinora::test {

// What a run that was killed leaves behind, one of each kind: a partial
// script and a partial archive in the backup folder, an option file in the
// runtime folder, a test restore's folder in the temporary folder. Beside each, the same kind of
// file or folder held by this process, as a run still going in another
// process holds its own: those must stay.
class Leftovers
{
public:
    Leftovers(const QString& backupFolder, const QString& runtime, const QString& tmp);

    QStringList abandoned; // what the next start must remove
    QStringList held;      // what it must leave alone

    // The paths of `paths` that still exist.
    static QStringList existing(const QStringList& paths);

private:
    std::vector<std::unique_ptr<HeldFile>> m_files;
    std::unique_ptr<HeldFolder> m_folder;
};

} // namespace sentinora::test
