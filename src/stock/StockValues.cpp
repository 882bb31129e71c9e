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
    if (time.isValid())
        return time.toString(u"HH:mm:ss"_s);
    // A value the client cannot read as a time of day (beyond 24 hours,
    // say) keeps its digits and colons only: it goes between quotes.
    QString text;
    for (QChar c : value.toString()) {
        if ((c >= u'0' && c <= u'9') || c == u':')
            text.append(c);
    }
    return text;
}

QString valueText(const QVariant& value)
{
    return value.isNull() ? QString() : value.toString();
}

} // namespace sentinora
