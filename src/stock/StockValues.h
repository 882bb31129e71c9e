#pragma once

#include <QDate>
#include <QString>
#include <QVariant>

namespace sentinora {

// How the stock jobs read dates, times and codes from a result row.

// An empty date reads as the zero date, 30 December 1899, as the shop
// system's date fields do.
QDate dateOrZero(const QVariant& value);

// A time as the statements splice it between quotes, "hh:mm:ss"; an empty
// time reads as an empty text. Nothing but digits and colons comes out.
QString timeText(const QVariant& value);

// A code or a number as its text; an empty value reads as an empty text.
QString valueText(const QVariant& value);

} // namespace sentinora
