#pragma once

#include <QString>

namespace sentinora {

// Backups hold the whole shop: their folders are for the owner only (0700),
// and so are their files (0600).

// Makes `path` with every missing folder on the way, each owner-only, and
// makes `path` itself owner-only when it existed already. A folder the
// installation shares with a monitoring group (set-group-ID, as the package
// makes the backup folders) keeps its group's right to list it, never to
// write: the files in it stay owner-only. False when a folder cannot be
// made or restricted.
bool makePrivateFolder(const QString& path);

// Makes every file under `path` owner-only, and every folder, `path`
// included. Links are left as they are. False when one could not be changed.
bool restrictToOwner(const QString& path);

} // namespace sentinora
