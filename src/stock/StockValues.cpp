#include "StockValues.h"

#include <QTime>

using namespace Qt::StringLiterals;

namespace sentinora {

QDate dateOrZero(const QVariant& value)
{
    const QDate date = value.toDate();
    return date.isValid() ? date : QDate(1899, 12, 30);
}

QString timeText(const QVariant& value)
{
    if (value.isNull())
        return QString();
    const QTime time = value.toTime();
    return time.isValid() ? time.toString(u"HH:mm:ss"_s) : value.toString();
}

QString valueText(const QVariant& value)
{
    return value.isNull() ? QString() : value.toString();
}

} // namespace sentinora
