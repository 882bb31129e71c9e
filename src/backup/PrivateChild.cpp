#include "PrivateChild.h"

#include "system/StopRegistry.h"

#include <QProcess>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sentinora {

void makePrivateChild(QProcess& process)
{
    // Ended first when the program is stopped, before its files go.
    StopRegistry::watch(process);
#ifdef Q_OS_LINUX
    const pid_t parent = ::getpid();
    // Runs in the child between fork and exec: async-signal-safe calls only.
    process.setChildProcessModifier([parent] {
        ::umask(077);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have ended before the request above was made.
        if (::getppid() != parent)
            ::_exit(127);
    });
#else
    Q_UNUSED(process);
#endif
}

} // namespace sentinora
