/*
 * Keeps the balance as a whole count of ten-thousandths, rounding each scaled value half to even
 * and rejecting values outside the qint64 range.
 */
#include "StockBalance.h"

#include "core/Errors.h"
#include "core/RegionalFormats.h"
#include "core/TextHelpers.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace sentinora {

double roundHalfEven(double value)
{
    const double floor = std::floor(value);
    const double fraction = value - floor;
    if (fraction < 0.5)
        return floor;
    if (fraction > 0.5)
        return floor + 1.0;
    // An exact half goes to the even neighbour. For -2.5 the floor is -3, fmod(-3, 2) is -1, so
    // the result is -2.
    return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
}

double roundToTenThousandths(double value)
{
    return roundHalfEven(value * 10000.0) / 10000.0;
}

qint64 StockBalance::toCount(double scaled)
{
    const double rounded = roundHalfEven(scaled);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double limit = 9223372036854775808.0;
    // Rejects NaN and infinity as well as out-of-range values.
    if (!std::isfinite(rounded) || rounded >= limit || rounded < -limit)
        throw Error(u"Quantidade fora do intervalo: "_s + QString::number(scaled / 10000.0, 'g', 17));
    return qint64(rounded);
}

void StockBalance::set(double value)
{
    // 1.23456 becomes 12345.6, which rounds to a count of 12346.
    m_count = toCount(value * 10000.0);
}

void StockBalance::add(double value)
{
    // Scaling the addend alone keeps the balance exact; only the sum rounds.
    m_count = toCount(double(m_count) + value * 10000.0);
}

QString StockBalance::sqlText(const RegionalFormats& formats) const
{
    return TrocaVirgula(formats.plainNumber(value()));
}

} // namespace sentinora
