#pragma once

#include "config/Settings.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace sentinora {

struct JobContext;

class ActivityLog;
class Connection;

// Puts a restored database in the place of the live one: the live tables
// move aside into a new database and the restored ones move in with one
// RENAME TABLE, then the restored views, routines, events and triggers are
// created in the live database and the live ones beside the old tables.
//
// For the shop it is one step: the tables are taken (LOCK TABLES, a few
// seconds at a time, retried while a line says who holds them) before any
// trigger goes; the statements from the triggers' drop to the new objects
// run with the stop signals deferred; and a journal written before the
// first change lets the next command finish a swap whose tables had moved,
// or undo one whose tables had not, when the program was killed half-way.
// A step that fails puts everything back; the live database is as it was.
class TableSwap
{
public:
    TableSwap(ConnectionSettings login, ActivityLog& log, QString journalPath);

    // How long one statement waits for the shop's tables, and how often.
    int lockWaitSeconds = 5;
    int lockTries = 6;

    // `aside` must not exist yet; `restored` is dropped once emptied.
    // Throws Error saying which step failed; returns what went wrong after
    // the swap succeeded (the old objects not made again beside the old tables).
    QStringList run(const QString& live, const QString& restored, const QString& aside) const;

    // Finishes (tables moved) or undoes (not moved) the swap whose journal
    // is at journalPath; the caller holds the restore's lock, so the swap is
    // not running. Returns the line saying what was done; nothing when
    // there was no journal. Throws Error, the journal kept.
    std::optional<QString> finishInterrupted() const;

private:
    // Runs `step`, again while the shop holds the tables past the wait.
    template <typename Step> void retrying(Connection& db, const QString& live, Step step) const;
    // Stops here when the test hook asks to (SENTINORA_TESTE_PAUSA_TROCA=n).
    void pauseForTest(int step) const;

    ConnectionSettings m_login;
    ActivityLog& m_log;
    QString m_journalPath;
};

// At the start of every command and of the agent, once the settings are
// read: a table swap that a kill or a power cut left half-way is finished
// (its tables had moved) or undone (they had not), with one line saying
// which; a failure is one error line, recorded, and the journal stays for
// the next start. `restoreLockHeld`: the caller holds RestoreLock; otherwise
// it is taken here, and a swap under way in another process is left alone.
void finishInterruptedSwap(JobContext& ctx, bool restoreLockHeld = false);

} // namespace sentinora
