#pragma once

#include "core/Errors.h"

namespace sentinora {

class BackupState;
class Progress;
class Yield;
struct JobContext;

// The dump pass: one script per database of the server (all but "mysql",
// "test" and "information_schema"), each packed in the background when an
// archiver is installed, the backup time stamped into each database, and the
// path of every script added to the dump list. `pb` is the gauge along the
// bottom of the window.
//
// A database that cannot be dumped does not stop the pass: the next one is
// dumped all the same, and at the end one DumpError names every database
// that failed with its message. A plain Error leaves the pass when the server
// cannot be reached or the dump tool is not installed.
//
// A database with MyISAM tables is copied at one point in time: the sales
// wait while those tables are read under a read lock (a line in the log says
// how long), the InnoDB tables come from a snapshot started inside it. When
// the lock is not had in time or held too long the database is dumped
// without it and the log and the manifest say the copy is not consistent.
//
// Before its first dump the pass removes what a killed run left: its
// partial scripts in the backup folder (each with a line in the log) and the
// dump tool's option files. Folders and files it makes are owner-only.
void FazerBackupBancos(JobContext& ctx, BackupState& state, Progress& pb);

// One database's backup outside the pass, as the pass makes it (script,
// manifest, archive packed in the background holding state.folderLock): the
// safety copy taken before a restore replaces the database. Returns the
// script's path. Throws Error when the dump fails.
QString backUpDatabase(JobContext& ctx, BackupState& state, Progress& pb, const QString& name);

// Databases were visited but at least one could not be dumped.
class DumpError : public Error
{
public:
    using Error::Error;
};

// Progress of one database's dump: object `objectNum` of `objectCount`.
// Moves `pb` and lets the window breathe while objects remain.
void bakBackupProgress(Progress& pb, Yield& yield, int objectNum, int objectCount);

} // namespace sentinora
