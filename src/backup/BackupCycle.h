#pragma once

#include "BackupLock.h"

#include <QString>
#include <chrono>

namespace sentinora {

class BackupAlerts;
class BackupState;
class Paths;
class Progress;
struct JobContext;

// The backup cycle, as a click on btnBKP runs it (the button, Timer1 and the
// shutdown hour all click it):
//   1. a backup manager file "C:\Corvale\Salvanir.exe" shorter than 10 bytes
//      is deleted;
//   2. the dump pass; its error is logged and recorded, and the cycle goes
//      on; a failed dump (not an unreachable server or a missing dump tool)
//      also deletes the backup manager file;
//   3. the scripts of earlier days in the dump list are deleted, each only
//      once its archive is known to be good (an error deleting is recorded);
//   4. the backup alert when the main database's last backup is more than 3
//      days old;
//   5. the disk-space check;
//   6. the files of the backup folder older than `spDias` days are deleted:
//      "C:\bkp\BKP", or root + "BKP\BKP" when bkp.txt names another root.
// An error of step 4's query or of step 5 ends the cycle and goes up.
//
// The whole cycle holds the backup folder's lock (see BackupLock); while
// another pass holds it the cycle waits up to `state.lockWait`, and then
// does not dump again what that pass backed up meanwhile. A cycle that
// cannot have the folder does nothing but log and record who holds it.
void runBackupCycle(JobContext& ctx, BackupState& state, Progress& pb, BackupAlerts& alerts, int spDias);

// Takes the lock of the backup folder for `job`: at once when it is free;
// else, unless a pass of this process holds it or `wait` is zero, after a
// logged wait of up to `wait` for the pass that holds it (`waited` set, and
// `holder` that pass). Throws Error when the lock file cannot be opened.
BackupLock::Attempt waitForBackupFolder(JobContext& ctx, const QString& job, std::chrono::milliseconds wait);
// "a pasta de backups está em uso (<holder>)", and for how long it was
// waited for.
QString backupFolderBusy(const BackupLock::Attempt& attempt, std::chrono::milliseconds wait);

// Takes the backup folder's lock into `state.folderLock`, waiting as
// runBackupCycle does; false, logged and recorded, when it could not. Throws
// Error when the lock file cannot be opened.
bool takeBackupFolder(JobContext& ctx, BackupState& state);

// The steps on their own, in the cycle's order.
void deleteBrokenBackupManager(const Paths& paths); // 1
// 3: of the scripts of memArquivo, the first `earlierPasses` (those made
// before this pass; -1: all), an earlier day's script once its archive is good.
void deleteEarlierScripts(JobContext& ctx, const BackupState& state, qsizetype earlierPasses = -1);
void checkBackupAge(JobContext& ctx, BackupAlerts& alerts); // 4
void deleteOldBackupFiles(JobContext& ctx, int spDias);     // 6

} // namespace sentinora
