/*
 * Reads /proc/<pid>/stat to find a parent's children by name and to tell whether processes have
 * ended. allEnd polls ended until every pid is done or time runs out.
 */
#include "ProcessTable.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace sentinora::test {
namespace {

// "pid (comm) state ppid ...": the name, and the fields after it.
bool readStat(qint64 pid, QByteArray& name, QList<QByteArray>& rest)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype open = text.indexOf('(');
    // The name may hold spaces or parentheses, so the last ')' is taken as its end.
    const qsizetype close = text.lastIndexOf(')');
    if (open < 0 || close < open)
        return false;
    name = text.mid(open + 1, close - open - 1);
    // close + 2 skips the ") " after the name; rest[0] is the state letter and rest[1] the parent
    // pid.
    rest = text.mid(close + 2).split(' ');
    return rest.size() > 1;
}

} // namespace

QList<qint64> childrenNamed(qint64 parent, const QByteArray& name)
{
    QList<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        QByteArray comm;
        QList<QByteArray> rest;
        if (number && readStat(pid, comm, rest) && comm == name && rest[1].toLongLong() == parent)
            found.append(pid);
    }
    return found;
}

bool ended(qint64 pid)
{
    QByteArray comm;
    QList<QByteArray> rest;
    // A pid whose stat cannot be read counts as ended, as does one in state Z.
    return !readStat(pid, comm, rest) || rest[0] == "Z";
}

bool allEnd(const QList<qint64>& pids, int ms)
{
    const QDeadlineTimer deadline(ms);
    for (;;) {
        bool all = true;
        for (const qint64 pid : pids)
            all = all && ended(pid);
        // The check runs before the deadline test, so the result reflects the latest look at every
        // pid.
        if (all || deadline.hasExpired())
            return all;
        QThread::msleep(20);
    }
}

} // namespace sentinora::test
