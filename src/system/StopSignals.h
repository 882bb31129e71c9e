#pragma once

#include <QString>
#include <QStringList>

namespace sentinora {

// SIGTERM (systemctl stop or restart, a package upgrade) and SIGINT (Ctrl-C)
// end the program at once, but tidily: the children of the jobs end, their
// partial files, option files and working folders go (StopRegistry), one
// line says what was stopped, and the exit status is 128 + the signal. The
// jobs run on the main thread and may be waiting inside a child for a long
// time, so the handler only wakes a watcher thread of its own, which does
// the work while the main thread goes on or waits.
class StopSignals
{
public:
    // How long the children get after SIGTERM before SIGKILL.
    static constexpr int graceMs = 5000;

    // Installs the handlers once; the line goes to the file descriptor `fd`
    // with `prefix` in front (a journal priority, or nothing).
    static void install(int fd, const QString& prefix = {});

    // How long a stop waits for the steps a Deferral covers.
    static constexpr int deferLimitMs = 120000;

    // "Encerrado pelo sinal SIGTERM: " and what was done, on one line.
    static QString line(int signal, const QStringList& done);

    // Whether a stop signal has come (the program is ending).
    static bool pending();
    // Whether a Deferral lives now.
    static bool deferring();
    // Once a stop has begun, this thread does nothing more: it waits (at
    // most deferLimitMs) for the watcher to end the program.
    static void holdIfStopping();

    // While one lives, a stop signal waits (at most deferLimitMs) for it to
    // end before anything is stopped, and the thread that ends it goes no
    // further; once the stop has begun, a new one blocks until the program
    // has ended. For the few statements that must not be cut half-way;
    // each of them has a time limit of its own.
    class Deferral
    {
    public:
        Deferral();
        ~Deferral();
        Deferral(const Deferral&) = delete;
        Deferral& operator=(const Deferral&) = delete;
    };
};

} // namespace sentinora
