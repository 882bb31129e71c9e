#pragma once

#include <QString>

namespace sentinora {

class ActivityLog;
class Paths;

// What a run that was killed (SIGKILL, a power cut) left behind: partial
// scripts in the backup folder, the dump tool's option files, the test
// restore's folders and the folders a restore unpacks scripts into. Both
// programs remove them as they start, one line each; what a job of another
// process still holds stays.
void removeLeftovers(const Paths& paths, ActivityLog& log);

// Where `restaurar` unpacks a script: private folders named
// restoreWorkPrefix()* beside the backup folder's lock. Throws Error when
// bkp.txt cannot be read.
QString restoreWorkParent(const Paths& paths);
QString restoreWorkPrefix();

} // namespace sentinora
