#pragma once

#include "core/ClockCrossing.h"
#include "system/Platform.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

namespace sentinora {

class DatabaseList;
class WindowTimer;
struct JobContext;

// What the shutdown needs from the controller.
struct ShutdownHooks
{
    // Runs the backup cycle as a click on its button would.
    std::function<void()> clickBtnBKP;
    // Blocks the thread for the given milliseconds without handling events.
    std::function<void(int ms)> wait;
    // The jobs under way (named as in sentinoractl); none when empty.
    std::function<QStringList()> runningJobs = {};
};

// The daily shutdown of the server PC. At the hour of desliga.txt the check
// makes a last backup, flushes the tables and arms Timer3. Timer3 then waits
// for the jobs under way, flushes every database, waits while a window
// titled "DUMP" shows that a dump of another program runs, and runs the
// shutdown command once; then it switches itself off until the next day's
// hour. The flush and the backup serve the power-off: their failures are
// logged and the machine still goes down.
class ScheduledShutdown
{
public:
    // A previous tick longer than this before the hour is a clock that
    // jumped over it, not a late tick.
    static constexpr qint64 maxClockGapSecs = 5 * 60;
    // How long Timer3 waits for the jobs under way.
    static constexpr qint64 maxJobWaitSecs = 10 * 60;

    ScheduledShutdown(JobContext& ctx, DatabaseList& databases, WindowTimer& timer3, ShutdownHooks hooks);

    // The last step of Timer2Timer: `edtHora` is the shutdown hour as the
    // field holds it ("hh:mm:ss"), `tick` the clock's previous and current
    // tick. Acts when the clock ran up to the hour and passed it between the
    // two ticks, once per day, so a second that no tick saw still counts; a
    // clock that jumped over the hour is logged and the day's shutdown skipped.
    void check(const QString& edtHora, const ClockTick& tick);
    // Every minute once armed. A refused shutdown command ends the day's
    // sequence with an error.
    void shutDown();
    // Flags as the Windows exit call takes them: 1 shut down, 4 force.
    ShutdownOutcome DesligarMeuWindows(int RebootParam);

    // Result of the last search for the "DUMP" window.
    bool JanelaDump() const { return m_janelaDump; }

private:
    bool onServer() const;
    // Whether Timer3 may go on: no job under way, or the wait is over.
    bool jobsEnded();
    void backup();
    void flush(const std::function<void()>& statements);
    void logFailure(const QString& line);

    JobContext& m_ctx;
    DatabaseList& m_databases;
    WindowTimer& m_timer3;
    ShutdownHooks m_hooks;
    bool m_janelaDump = false;
    QDate m_lastCheckDay;        // the day whose shutdown hour was acted on last
    QDateTime m_waitingSince;    // since when Timer3 waits for jobs under way
    bool m_waitOver = false;     // it waited the longest it may
    bool m_serverLogged = false; // the unreachable server was logged for this day's shutdown
    int m_refusals = 0;          // this day's refused shutdown requests
};

} // namespace sentinora
