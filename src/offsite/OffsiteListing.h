#pragma once

#include "backup/BackupManifest.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace sentinora {

class Restic;
class Yield;

// One backup the off-site repository holds: the manifest of one database
// in one snapshot.
struct RemoteBackup
{
    QString snapshot; // restic's short id, what `restaurar --remoto --de` takes
    QDateTime time;   // the snapshot's
    BackupManifest manifest;
};

// What the repository holds, for a technician who has only it: every
// snapshot tagged "sentinora", and in each the manifest of every database
// copied (brought back into a private folder of the caller's: small files,
// the scripts stay in the repository). File names come from the snapshots'
// own listings, never from a manifest's content.
class OffsiteListing
{
public:
    OffsiteListing(const Restic& restic, Yield* yield);

    // The backups of `databases` (every database when empty), newest first.
    // `folder`: a private folder of the caller's. Throws Error when the
    // repository cannot be read.
    QList<RemoteBackup> list(const QStringList& databases, const QString& folder);

private:
    QByteArray run(const QStringList& arguments);

    const Restic& m_restic;
    Yield* m_yield;
};

} // namespace sentinora
