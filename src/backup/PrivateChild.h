#pragma once

class QProcess;

namespace sentinora {

// Prepares a helper program the backups start (the dump tool, the archiver):
// every file it makes is for its owner only, and it ends when this process
// ends, however this process ends, so that no dump goes on writing for a run
// that is gone. Stopped by a signal, this process ends it first (StopRegistry).
void makePrivateChild(QProcess& process);

} // namespace sentinora
