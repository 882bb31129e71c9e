#pragma once

#include <QByteArray>
#include <QList>

namespace sentinora::test {

// The processes whose parent is `parent` and whose name is `name`.
QList<qint64> childrenNamed(qint64 parent, const QByteArray& name);

// A process that is gone, or a zombie nobody has collected yet.
bool ended(qint64 pid);

// Waits up to `ms` for every one of `pids` to end; true when they all did.
bool allEnd(const QList<qint64>& pids, int ms);

} // namespace sentinora::test
