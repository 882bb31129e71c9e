#include "WindowTimer.h"

#include "Clock.h"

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

void WindowTimer::alignTo(const Clock& clock)
{
    m_clock = &clock;
    // A coarse timer may fire a few percent of the period late.
    m_timer.setTimerType(Qt::PreciseTimer);
    if (m_enabled)
        start();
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
    qint64 remaining = 0;
    if (m_clock) {
        const qint64 intoPeriod = m_clock->now().time().msecsSinceStartOfDay() % qint64(m_interval);
        remaining = qint64(m_interval) - intoPeriod;
    } else {
        remaining = std::max<qint64>(0, qint64(m_interval) - m_since.elapsed());
    }
    m_timer.start(int(std::min(remaining, maxSliceMs)));
}

void WindowTimer::onTick()
{
    if (!m_enabled)
        return;
    if (!m_clock && m_since.elapsed() < qint64(m_interval)) {
        scheduleNext();
        return;
    }
    // The next period counts from this expiry, or from the clock's next boundary.
    m_since.start();
    scheduleNext();
    if (m_depth > 0 && !m_reentrant)
        return;
    ++m_depth;
    struct Leave
    {
        int& depth;
        ~Leave() { --depth; }
    } leave{m_depth};
    emit timeout();
}

} // namespace sentinora
