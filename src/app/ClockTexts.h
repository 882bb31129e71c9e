#pragma once

#include <QDateTime>
#include <QString>

namespace sentinora {

class RegionalFormats;

// Label6: the time passed since `start` as "hh:mm:ss"; whole days are not
// shown, so after 24 hours it starts again from "00:00:00". Without a start
// (the start-up sequence stopped before it) the time of day is shown.
QString elapsedText(const QDateTime& start, const QDateTime& now);

// The elapsed text at which the window hides itself.
inline QString hideMoment()
{
    return QStringLiteral("00:00:02");
}

// Label16: "ATUALIZADO EM " + date + " - " + time of the program file's last change.
QString updatedText(const QDateTime& fileTime, const RegionalFormats& formats);

// The minute of the daily branch stock recalculation: the clock reads "06:00".
bool isBranchStockMinute(const QTime& time);

} // namespace sentinora
