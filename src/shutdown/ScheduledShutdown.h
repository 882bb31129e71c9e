#pragma once

#include "core/ClockCrossing.h"

#include <QDate>
#include <QString>
#include <functional>

namespace sentinora {

class DatabaseList;
class WindowTimer;
struct JobContext;

// The daily shutdown of the server PC. At the hour of desliga.txt the check
// makes a last backup, flushes the tables and arms Timer3; every firing of
// Timer3 then flushes every database and shuts the machine down, unless a
// window titled "DUMP" shows that a dump of another program is running.
class ScheduledShutdown
{
public:
    // `clickBtnBKP` runs the backup cycle as a click on its button would;
    // `wait` blocks the thread for the given milliseconds without handling
    // events.
    ScheduledShutdown(JobContext& ctx, DatabaseList& databases, WindowTimer& timer3,
                      std::function<void()> clickBtnBKP, std::function<void(int ms)> wait);

    // The last step of Timer2Timer: `edtHora` is the shutdown hour as the
    // field holds it ("hh:mm:ss"), `tick` the clock's previous and current
    // tick. Acts when the hour was passed between the two ticks, once per
    // day, so a second that no tick saw still counts. An error of the backup
    // cycle or of the flush goes up and leaves Timer3 as it was; the day's
    // shutdown is then not tried again.
    void check(const QString& edtHora, const ClockTick& tick);
    void Timer3Timer();
    // Flags as the Windows exit call takes them: 1 shut down, 4 force.
    bool DesligarMeuWindows(int RebootParam);

    // Result of the last search for the "DUMP" window.
    bool JanelaDump() const { return m_janelaDump; }

private:
    bool onServer() const;

    JobContext& m_ctx;
    DatabaseList& m_databases;
    WindowTimer& m_timer3;
    std::function<void()> m_clickBtnBKP;
    std::function<void(int)> m_wait;
    bool m_janelaDump = false;
    QDate m_lastCheckDay; // the day whose shutdown hour was acted on last
};

} // namespace sentinora
