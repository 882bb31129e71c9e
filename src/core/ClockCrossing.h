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

// Whether the time running since `start` passed `markMs` plus a whole number
// of days between the two ticks.
bool crossedDailyMark(const QDateTime& start, qint64 markMs, const ClockTick& tick);

} // namespace sentinora
