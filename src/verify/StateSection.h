#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>

namespace sentinora {

class Paths;

// The agent's state file under its root ("estado.json"): a JSON object whose
// "jobs" member records the timer jobs; the backup checks keep their own
// top-level members beside it ("verificacao", "alarmeIdade") and leave the
// others as they are. Every update reads, changes and writes the file again
// atomically, owner-only, under the same lock file as the jobs' records.
QString stateFilePath(const Paths& paths);

// Changes the member `key` (an object; empty when missing). Throws Error
// when the file cannot be written or the lock not taken within seconds.
void updateStateSection(const QString& path, const QString& key,
                        const std::function<void(QJsonObject&)>& change);

// The member `key`; empty when the file or the member is missing or the
// file cannot be read.
QJsonObject readStateSection(const QString& path, const QString& key);

} // namespace sentinora
