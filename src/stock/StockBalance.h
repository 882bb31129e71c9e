#pragma once

#include <QString>
#include <QtGlobal>

namespace sentinora {

class RegionalFormats;

// Rounds to the nearest whole number; an exact half goes to the even
// neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
double roundHalfEven(double value);

// The nearest ten-thousandth, halves to even. The quota rounds its running
// value this way before each step.
double roundToTenThousandths(double value);

// The running balance of the product stock recalculation: a signed quantity
// with four decimal places, held as a 64-bit count of ten-thousandths so that
// long ledgers add up without drift. Every change rounds the new value to the
// nearest ten-thousandth, halves to even. A value outside the 64-bit range
// throws Error, like any value that cannot be converted.
class StockBalance
{
public:
    // The balance becomes the value (an inventory count).
    void set(double value);
    // The balance becomes balance + value.
    void add(double value);

    qint64 tenThousandths() const { return m_count; }
    double value() const { return double(m_count) / 10000.0; }
    // The shortest plain decimal with a point as separator, as an UPDATE
    // writes it: 12.5, -3, 0.25, 0.
    QString sqlText(const RegionalFormats& formats) const;

private:
    static qint64 toCount(double scaled);

    qint64 m_count = 0;
};

} // namespace sentinora
