#pragma once

namespace sentinora {

class ActivityLog;
class Paths;

// What a run that was killed (SIGKILL, a power cut) left behind: partial
// scripts in the backup folder, the dump tool's option files and the test
// restore's folders. Both programs remove them as they start, one line each;
// what a job of another process still holds stays.
void removeLeftovers(const Paths& paths, ActivityLog& log);

} // namespace sentinora
