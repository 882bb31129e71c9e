#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>

namespace sentinora {

// The agent's state file under its root (Paths::stateFile): a JSON object
// whose members belong to their writers: "jobs" to the timer jobs' records,
// "verificacao" and "alarmeIdade" to the backup checks. Each writer changes
// its own member and leaves the others as they are. Every update reads,
// changes and writes the file again atomically, written by the owner and
// readable by its group (nothing in it is secret), under a lock file beside it, so two programs never lose
// each other's updates.

// Changes the member `key` (an object; empty when missing). Throws Error
// when the file cannot be written or the lock not taken within seconds;
// a lock file that cannot be made at all (a full disk) throws at once, with
// the system's reason.
void updateStateSection(const QString& path, const QString& key,
                        const std::function<void(QJsonObject&)>& change);

// The member `key`; empty when the file or the member is missing or the
// file cannot be read.
QJsonObject readStateSection(const QString& path, const QString& key);

} // namespace sentinora
