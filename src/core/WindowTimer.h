#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace sentinora {

// A timer with the semantics of a window timer:
// - the interval is in milliseconds, as an unsigned 32-bit count (999 hours fit);
// - setting a different interval, or disabling and enabling, restarts the count;
//   setting the same interval or enabling an enabled timer changes nothing;
// - expiries are not queued: at most one is pending, and a timer never
//   re-enters its own handler while that handler yields to the event loop;
// - timeout() is delivered on the thread that owns the timer, also nested
//   while another job lets the event loop run.
class WindowTimer : public QObject
{
    Q_OBJECT
public:
    WindowTimer(quint32 intervalMs, bool enabled, QObject* parent = nullptr);

    quint32 interval() const { return m_interval; }
    bool isEnabled() const { return m_enabled; }
    bool isRunningHandler() const { return m_inHandler; }

    void setInterval(quint32 intervalMs);
    void setEnabled(bool enabled);
    // Disable, set the interval, enable: a fresh full period from now.
    void rearm(quint32 intervalMs);

signals:
    void timeout();

private:
    void start();
    void scheduleNext();
    void onTick();

    QTimer m_timer;
    QElapsedTimer m_since;
    quint32 m_interval;
    bool m_enabled = false;
    bool m_inHandler = false;
};

} // namespace sentinora
