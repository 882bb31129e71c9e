#pragma once

#include <QDateTime>
#include <optional>

namespace sentinora {

// Two consecutive ticks of the one-second clock. A time-of-day trigger fires
// when its moment lies in (previous, now], so a tick that comes late or a
// second that no tick saw never loses the trigger, and each crossing fires
// once. Without a previous tick nothing has been crossed yet.
struct ClockTick
{
    QDateTime previous;
    QDateTime now;
};

// The moment at which `mark` (a time of day) was passed between the two
// ticks, if it was. An invalid mark is never passed.
std::optional<QDateTime> crossingOf(const QTime& mark, const ClockTick& tick);

// Whether the clock ran up to `moment`: the previous tick came at most
// `maxGapSecs` before it. A tick that comes late afterwards (a busy or paused
// process) still counts; a longer gap is a clock that jumped over the moment
// (set at boot, a machine resumed from suspend).
bool ranUpTo(const QDateTime& moment, const ClockTick& tick, qint64 maxGapSecs);

// Whether the time running since `start` passed `markMs` plus a whole number
// of days between the two ticks.
bool crossedDailyMark(const QDateTime& start, qint64 markMs, const ClockTick& tick);

} // namespace sentinora
