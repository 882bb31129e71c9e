/*
 * Decides from two consecutive clock ticks whether a time of day, or a daily offset from a start
 * moment, was passed between them.
 */
#include "ClockCrossing.h"

namespace sentinora {
namespace {

constexpr qint64 msPerDay = 24 * 3600 * 1000;

// How many marks (markMs plus whole days) lie at or before `elapsedMs`.
qint64 marksUpTo(qint64 elapsedMs, qint64 markMs)
{
    // Example with markMs one hour: an elapsed time of 0 gives 0 marks, one hour gives 1, and 25
    // hours gives 2.
    const qint64 since = elapsedMs - markMs;
    // Rounded down, also for times before the first mark.
    return since >= 0 ? since / msPerDay + 1 : -((-since - 1) / msPerDay);
}

bool ordered(const ClockTick& tick)
{
    return tick.previous.isValid() && tick.now.isValid() && tick.previous < tick.now;
}

} // namespace

std::optional<QDateTime> crossingOf(const QTime& mark, const ClockTick& tick)
{
    if (!mark.isValid() || !ordered(tick))
        return std::nullopt;
    // Takes today's mark, or yesterday's when today's is still ahead, so a tick just after
    // midnight still finds a 23:59:59 mark of the previous day.
    QDateTime moment(tick.now.date(), mark);
    if (moment > tick.now)
        moment = QDateTime(tick.now.date().addDays(-1), mark);
    if (moment <= tick.previous)
        return std::nullopt;
    return moment;
}

bool ranUpTo(const QDateTime& moment, const ClockTick& tick, qint64 maxGapSecs)
{
    // A moment before the previous tick gives a negative gap and therefore counts as reached.
    return ordered(tick) && moment.isValid() && tick.previous.msecsTo(moment) <= maxGapSecs * 1000;
}

bool crossedDailyMark(const QDateTime& start, qint64 markMs, const ClockTick& tick)
{
    if (!start.isValid() || !ordered(tick))
        return false;
    // ordered() rules out a clock set backwards; a forward jump over several marks still counts as
    // a single crossing.
    return marksUpTo(start.msecsTo(tick.now), markMs) > marksUpTo(start.msecsTo(tick.previous), markMs);
}

} // namespace sentinora
