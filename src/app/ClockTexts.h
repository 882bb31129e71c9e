#pragma once

#include "core/ClockCrossing.h"

#include <QDateTime>
#include <QString>

namespace sentinora {

class RegionalFormats;

// Label6: the time passed since `start` as "hh:mm:ss"; whole days are not
// shown, so after 24 hours it starts again from "00:00:00". Without a start
// (the start-up sequence stopped before it) the time of day is shown.
QString elapsedText(const QDateTime& start, const QDateTime& now);

// Whether the window's self-hiding moment, two seconds of running plus
// whole days, was passed between the clock's two ticks. Without a start the
// elapsed text shows the time of day, so the moment is 00:00:02 of each day.
bool passedHideMoment(const QDateTime& start, const ClockTick& tick);

// Label16: "ATUALIZADO EM " + date + " - " + time of the program file's last change.
QString updatedText(const QDateTime& fileTime, const RegionalFormats& formats);

// The minute of the daily branch stock recalculation: the clock reads "06:00".
bool isBranchStockMinute(const QTime& time);

} // namespace sentinora
