#include "StopRegistry.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#endif

namespace sentinora {
namespace {

enum class Kind { File, Folder, Child };

struct Entry
{
    Kind kind;
    QString path; // or the child's name
    qint64 pid = 0;
};

struct Registry
{
    std::mutex mutex;
    StopRegistry::Id next = 1;
    std::map<StopRegistry::Id, Entry> entries;
};

// Never destroyed: a signal may come while the program's statics are
// already going.
Registry& registry()
{
    static auto* instance = new Registry;
    return *instance;
}

StopRegistry::Id add(Entry entry)
{
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    const StopRegistry::Id id = r.next++;
    r.entries.emplace(id, std::move(entry));
    return id;
}

constexpr int killWaitMs = 1000;
constexpr int pollMs = 20;

// A child that still runs. One that has ended but is not collected yet
// counts as ended; the check leaves it for QProcess to collect (WNOWAIT).
// A pid that is no longer our child (collected meanwhile, perhaps reused)
// is never signalled.
bool running(qint64 pid)
{
#ifdef Q_OS_UNIX
    siginfo_t info{};
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return false;
    return info.si_pid == 0;
#else
    Q_UNUSED(pid);
    return false;
#endif
}

// Signals the children that still run; waits up to `ms` for all to end.
void endChildren(const std::vector<qint64>& pids, int signal, int ms)
{
#ifdef Q_OS_UNIX
    for (const qint64 pid : pids) {
        if (running(pid))
            ::kill(pid_t(pid), signal);
    }
#else
    Q_UNUSED(signal);
#endif
    const QDeadlineTimer deadline(ms);
    for (;;) {
        bool any = false;
        for (const qint64 pid : pids)
            any = any || running(pid);
        if (!any || deadline.hasExpired())
            return;
        QThread::msleep(pollMs);
    }
}

} // namespace

StopRegistry::Id StopRegistry::addFile(const QString& path)
{
    return add({Kind::File, path});
}

StopRegistry::Id StopRegistry::addFolder(const QString& path)
{
    return add({Kind::Folder, path});
}

StopRegistry::Id StopRegistry::addChild(qint64 pid, const QString& name)
{
    return add({Kind::Child, name, pid});
}

void StopRegistry::remove(Id id)
{
    if (id == 0)
        return;
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    r.entries.erase(id);
}

void StopRegistry::watch(QProcess& process)
{
    // Shared by the connections below, which may outlive one another.
    const auto id = std::make_shared<Id>(0);
    QObject::connect(&process, &QProcess::started, &process, [&process, id] {
        remove(*id);
        *id = addChild(process.processId(), QFileInfo(process.program()).fileName());
    });
    const auto forget = [id] {
        remove(*id);
        *id = 0;
    };
    QObject::connect(&process, &QProcess::stateChanged, &process, [forget](QProcess::ProcessState state) {
        if (state == QProcess::NotRunning)
            forget();
    });
    QObject::connect(&process, &QObject::destroyed, forget);
}

QStringList StopRegistry::stopAll(int graceMs)
{
    Registry& r = registry();
    // Never unlocked: the process ends with this call's caller.
    r.mutex.lock();
    std::vector<qint64> pids;
    QStringList done;
    for (const auto& [id, entry] : r.entries) {
        if (entry.kind == Kind::Child && running(entry.pid)) {
            pids.push_back(entry.pid);
            done.append(QStringLiteral("interrompido %1 (pid %2)").arg(entry.path).arg(entry.pid));
        }
    }
    endChildren(pids, SIGTERM, graceMs);
    endChildren(pids, SIGKILL, killWaitMs);
    // Folders first: a file inside one goes with it. A file the job itself
    // removed meanwhile (it woke when its child ended) is gone all the same.
    QStringList folders;
    for (const Kind kind : {Kind::Folder, Kind::File}) {
        for (const auto& [id, entry] : r.entries) {
            if (entry.kind != kind)
                continue;
            const bool inFolder = std::any_of(folders.cbegin(), folders.cend(), [&](const QString& folder) {
                return entry.path.startsWith(folder + u'/');
            });
            if (inFolder)
                continue;
            if (kind == Kind::Folder) {
                QDir(entry.path).removeRecursively();
                folders.append(entry.path);
            } else {
                QFile::remove(entry.path);
            }
            const bool gone = !QFileInfo::exists(entry.path);
            done.append((gone ? QStringLiteral("apagado ") : QStringLiteral("não apagado ")) + entry.path);
        }
    }
    return done;
}

} // namespace sentinora
