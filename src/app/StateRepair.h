#pragma once

#include <QDateTime>
#include <QString>

namespace sentinora {

class ActivityLog;
class Paths;

// At the agent's start, before anything writes its state file: a damaged
// one is not written over. It is kept beside under a dated name
// (setAsideDamagedState), one error line says so, and what the backup folder
// still tells is written back: since when each database with a backup has
// been watched (its oldest backup), so the backup-age alarm does not start
// counting again from now. The records of the jobs, the test restores and
// the off-site copies come back as those run. Returns the name the damaged
// file was kept under; empty when it was sound or missing.
QString repairStateFile(const Paths& paths, const QDateTime& now, ActivityLog& log);

} // namespace sentinora
