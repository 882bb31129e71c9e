#pragma once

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
void btnBKPClick(JobContext& ctx, BackupState& state, Progress& pb, BackupAlerts& alerts, int spDias);

// The steps on their own, in the cycle's order.
void deleteBrokenBackupManager(const Paths& paths);                   // 1
void deleteEarlierScripts(JobContext& ctx, const BackupState& state); // 3
void checkBackupAge(JobContext& ctx, BackupAlerts& alerts);           // 4
void deleteOldBackupFiles(JobContext& ctx, int spDias);               // 6

} // namespace sentinora
