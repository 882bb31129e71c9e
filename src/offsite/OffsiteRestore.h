#pragma once

#include "backup/BackupManifest.h"

#include <QJsonObject>
#include <QString>

namespace sentinora {

class Restic;
class Yield;

// A backup brought back from the off-site repository: its script and its
// manifest side by side, the script checked against the manifest.
struct RestoredCopy
{
    QString snapshot;
    QString script;
    QString manifestPath;
    BackupManifest manifest;
};

// Brings back the script and the manifest of one database from a snapshot
// of the repository (`restic restore`), the newest one holding that
// database unless one is named, into `folder` (a private folder of the
// caller's, e.g. a HeldFolder). The script's size and SHA-256 must match its
// manifest. File names come from the snapshot's own listing, never from a
// manifest's content.
class OffsiteRestore
{
public:
    OffsiteRestore(const Restic& restic, Yield* yield);

    // Throws Error saying why nothing usable came back. Reads only: takes
    // no lock in the repository, so that a repository on read-only media
    // serves; a copy read while a clean-up removed it fails the SHA-256
    // check of its manifest, never passes.
    RestoredCopy restore(const QString& database, const QString& snapshot, const QString& folder);

    // The newest snapshot tagged "sentinora" that holds a backup of
    // `database`; empty: none.
    QString newestSnapshot(const QString& database);
    // Whether `snapshot` (an entry of `restic snapshots --json`) holds a
    // backup of `database`: by the names of the files it was made of, as
    // the dump pass names them, whatever the name holds (restic splits
    // tags at commas); or by its tags, as the earliest copies were found.
    static bool holds(const QJsonObject& snapshot, const QString& database);

    static const QString folderPrefix; // of the private folders under the temp folder
    // Removes the folders a killed run left (HeldFolder::removeAbandoned);
    // returns one line for each.
    static QStringList removeAbandoned();

private:
    QByteArray run(const QStringList& arguments);

    const Restic& m_restic;
    Yield* m_yield;
};

} // namespace sentinora
