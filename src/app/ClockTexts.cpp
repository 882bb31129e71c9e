/*
 * Builds the clock labels' texts and decides the window's daily hiding moment and the 06:00 branch
 * minute from the times it is given.
 */
#include "ClockTexts.h"

#include "core/RegionalFormats.h"

#include <cstdlib>

namespace sentinora {
namespace {
constexpr qint64 msPerDay = 24 * 3600 * 1000;
} // namespace

QString elapsedText(const QDateTime& start, const QDateTime& now)
{
    // A clock set back shows the distance to the start, as a negative time
    // of day would.
    const qint64 ms =
        start.isValid() ? std::llabs(start.msecsTo(now)) % msPerDay : now.time().msecsSinceStartOfDay();
    // The remainder of a day wraps the label, e.g. 25 h elapsed is 90000000 ms, leaving 3600000
    // ms, shown as "01:00:00".
    return QTime(0, 0).addMSecs(int(ms)).toString(QStringLiteral("hh:mm:ss"));
}

bool passedHideMoment(const QDateTime& start, const ClockTick& tick)
{
    constexpr qint64 hideAfterMs = 2000;
    if (start.isValid())
        return crossedDailyMark(start, hideAfterMs, tick);
    // With no start the label shows the time of day, so 00:00:02 is the moment.
    return crossingOf(QTime(0, 0, 2), tick).has_value();
}

QString updatedText(const QDateTime& fileTime, const RegionalFormats& formats)
{
    return QStringLiteral("ATUALIZADO EM ") + formats.date(fileTime.date()) + QStringLiteral(" - ") +
           formats.time(fileTime.time());
}

bool isBranchStockMinute(const QTime& time)
{
    // Compared as "hh:mm", so every second of 06:00 matches.
    return time.toString(QStringLiteral("hh:mm")) == u"06:00";
}

} // namespace sentinora
