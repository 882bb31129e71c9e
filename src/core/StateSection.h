#pragma once

#include <QDateTime>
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

// Why the file at `path` is damaged (there, but no JSON object: cut short,
// overwritten); empty when it is missing or sound.
QString stateFileDamage(const QString& path);

// A damaged state file is never written over: it is moved aside to
// "<path>.danificado-yyyyMMdd-HHmmss" beside it, for its owner only, and the
// new name returned; empty when the file is not damaged. Throws Error when it
// cannot be moved.
QString setAsideDamagedState(const QString& path, const QDateTime& now);

// Where an update that found the file damaged and set it aside says so (one
// line); without one, standard error. The agent sends it to its activity log.
void setDamagedStateReport(std::function<void(const QString& line)> report);

// Changes the member `key` (an object; empty when missing). Throws Error
// when the file cannot be written or the lock not taken within seconds; a
// damaged file is set aside first (setAsideDamagedState) and reported;
// a lock file that cannot be made at all (a full disk) throws at once, with
// the system's reason.
void updateStateSection(const QString& path, const QString& key,
                        const std::function<void(QJsonObject&)>& change);

// The member `key`; empty when the file or the member is missing or the
// file cannot be read.
QJsonObject readStateSection(const QString& path, const QString& key);

} // namespace sentinora
