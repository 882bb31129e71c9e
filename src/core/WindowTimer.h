#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace sentinora {

class Clock;

// A timer with the semantics of a window timer:
// - the interval is in milliseconds, as an unsigned 32-bit count (999 hours fit);
// - setting a different interval, or disabling and enabling, restarts the count;
//   setting the same interval or enabling an enabled timer changes nothing;
// - expiries are not queued: at most one is pending, and a timer never
//   re-enters its own handler while that handler yields to the event loop
//   (unless it is made re-entrant);
// - timeout() is delivered on the thread that owns the timer, also nested
//   while another job lets the event loop run.
class WindowTimer : public QObject
{
    Q_OBJECT
public:
    WindowTimer(quint32 intervalMs, bool enabled, QObject* parent = nullptr);

    quint32 interval() const { return m_interval; }
    bool isEnabled() const { return m_enabled; }
    bool isRunningHandler() const { return m_depth > 0; }

    void setInterval(quint32 intervalMs);
    void setEnabled(bool enabled);
    // Disable, set the interval, enable: a fresh full period from now.
    void rearm(quint32 intervalMs);

    // Fires at each whole multiple of the interval on the clock's time of
    // day (each wall-clock second for the one-second clock), re-armed to the
    // next boundary after every expiry instead of one period after a late
    // one, so that the expiries do not drift.
    void alignTo(const Clock& clock);
    // Lets an expiry run the handler again, nested, while the handler yields
    // to the event loop. Still nothing is queued.
    void setReentrant(bool reentrant) { m_reentrant = reentrant; }

signals:
    void timeout();

private:
    void start();
    void scheduleNext();
    void onTick();

    QTimer m_timer;
    QElapsedTimer m_since;
    quint32 m_interval;
    const Clock* m_clock = nullptr;
    bool m_enabled = false;
    bool m_reentrant = false;
    int m_depth = 0;
};

} // namespace sentinora
