#include "StopSignals.h"

#include "StopRegistry.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace sentinora {

#ifdef Q_OS_UNIX
namespace {

int wakePipe[2] = {-1, -1};
pid_t owner = 0;
std::atomic<bool> stopping{false};
std::atomic<int> deferrals{0};
// Held by a Deferral; the watcher takes it for good before it stops anything.
std::timed_mutex uncut;

// Async-signal-safe: one byte, the signal's number, to the watcher.
extern "C" void onStopSignal(int signal)
{
    // A child between fork and exec still has this handler: not ours.
    if (::getpid() != owner)
        return;
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(wakePipe[1], &byte, 1);
    errno = savedErrno;
}

void writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

void watch(int fd, const QByteArray& prefix)
{
    unsigned char byte = 0;
    for (;;) {
        const ssize_t n = ::read(wakePipe[0], &byte, 1);
        if (n == 1)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        return; // the pipe is gone: nothing will wake us
    }
    const int signal = byte;
    // The lock is tried before the stop is told: a thread that sees
    // pending() can no longer enter a Deferral that the stop would not wait for.
    const bool waited = !uncut.try_lock();
    stopping = true;
    QStringList done;
    if (waited) {
        done.append(uncut.try_lock_for(std::chrono::milliseconds(StopSignals::deferLimitMs))
                        ? QStringLiteral("aguardou o fim de um passo que não pode ser interrompido")
                        : QStringLiteral("um passo que não pode ser interrompido não terminou em %1 s")
                              .arg(StopSignals::deferLimitMs / 1000));
    }
    done += StopRegistry::stopAll(StopSignals::graceMs);
    // Straight to the descriptor: the main thread may hold the stream's lock.
    writeAll(fd, prefix + StopSignals::line(signal, done).toUtf8() + '\n');
    ::_exit(128 + signal);
}

} // namespace
#endif

void StopSignals::install(int fd, const QString& prefix)
{
#ifdef Q_OS_UNIX
    if (owner != 0)
        return;
    if (::pipe2(wakePipe, O_CLOEXEC) != 0)
        return; // the signals keep their default: the program ends untidily
    owner = ::getpid();
    std::thread(watch, fd, prefix.toUtf8()).detach();
    struct sigaction action
    {
    };
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
#else
    Q_UNUSED(fd);
    Q_UNUSED(prefix);
#endif
}

bool StopSignals::pending()
{
#ifdef Q_OS_UNIX
    return stopping;
#else
    return false;
#endif
}

bool StopSignals::deferring()
{
#ifdef Q_OS_UNIX
    return deferrals > 0;
#else
    return false;
#endif
}

void StopSignals::holdIfStopping()
{
#ifdef Q_OS_UNIX
    for (int waited = 0; stopping && waited < deferLimitMs; waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
#endif
}

StopSignals::Deferral::Deferral()
{
#ifdef Q_OS_UNIX
    uncut.lock();
    ++deferrals;
#endif
}

StopSignals::Deferral::~Deferral()
{
#ifdef Q_OS_UNIX
    --deferrals;
    uncut.unlock();
    holdIfStopping();
#endif
}

QString StopSignals::line(int signal, const QStringList& done)
{
    QString name;
#ifdef Q_OS_UNIX
    if (signal == SIGTERM)
        name = QStringLiteral("SIGTERM");
    else if (signal == SIGINT)
        name = QStringLiteral("SIGINT");
#endif
    if (name.isEmpty())
        name = QString::number(signal);
    return QStringLiteral("Encerrado pelo sinal ") + name + QStringLiteral(": ") +
           (done.isEmpty() ? QStringLiteral("nenhuma tarefa em andamento") : done.join(QStringLiteral("; ")));
}

} // namespace sentinora
