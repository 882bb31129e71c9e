#include "WindowTimer.h"

#include <algorithm>

namespace sentinora {
namespace {
// QTimer takes an int; longer periods are waited for in slices.
constexpr qint64 maxSliceMs = 1 << 30;
} // namespace

WindowTimer::WindowTimer(quint32 intervalMs, bool enabled, QObject* parent)
    : QObject(parent), m_interval(intervalMs)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &WindowTimer::onTick);
    setEnabled(enabled);
}

void WindowTimer::setInterval(quint32 intervalMs)
{
    if (intervalMs == m_interval)
        return;
    m_interval = intervalMs;
    if (m_enabled)
        start();
}

void WindowTimer::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (enabled)
        start();
    else
        m_timer.stop();
}

void WindowTimer::rearm(quint32 intervalMs)
{
    setEnabled(false);
    setInterval(intervalMs);
    setEnabled(true);
}

void WindowTimer::start()
{
    m_since.start();
    scheduleNext();
}

void WindowTimer::scheduleNext()
{
    // A zero interval never fires, as with a window timer.
    if (!m_enabled || m_interval == 0) {
        m_timer.stop();
        return;
    }
    const qint64 remaining = std::max<qint64>(0, qint64(m_interval) - m_since.elapsed());
    m_timer.start(int(std::min(remaining, maxSliceMs)));
}

void WindowTimer::onTick()
{
    if (!m_enabled)
        return;
    if (m_since.elapsed() < qint64(m_interval)) {
        scheduleNext();
        return;
    }
    // The next period counts from this expiry.
    m_since.start();
    scheduleNext();
    if (m_inHandler)
        return;
    m_inHandler = true;
    struct Reset
    {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_inHandler};
    emit timeout();
}

} // namespace sentinora
