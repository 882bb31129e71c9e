#include "QuantityColumn.h"

#include "db/Connection.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace sentinora {
namespace {

// The shortest decimal text that reads back as `value`, in fixed notation:
// the digits the server starts from when it turns a double into a DECIMAL.
QString shortestFixed(double value)
{
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

// `text` (fixed notation) rounded half away from zero to `scale` decimals.
QString roundHalfUp(const QString& text, int scale)
{
    const bool negative = text.startsWith(u'-');
    QString digits = negative ? text.mid(1) : text;
    qsizetype point = digits.indexOf(u'.');
    if (point < 0) {
        point = digits.size();
        digits += u'.';
    }
    QString fraction = digits.mid(point + 1);
    QString whole = digits.left(point) + fraction.left(scale).leftJustified(scale, u'0');
    if (fraction.size() > scale && fraction.at(scale) >= u'5') {
        qsizetype i = whole.size() - 1;
        while (i >= 0 && whole.at(i) == u'9')
            whole[i--] = u'0';
        if (i < 0)
            whole.prepend(u'1');
        else
            whole[i] = QChar(whole.at(i).unicode() + 1);
    }
    QString result = scale > 0 ? whole.left(whole.size() - scale) + u'.' + whole.right(scale) : whole;
    if (result.startsWith(u'.'))
        result.prepend(u'0');
    const bool zero = !std::any_of(whole.cbegin(), whole.cend(), [](QChar c) { return c != u'0'; });
    return negative && !zero ? u'-' + result : result;
}

// The width of an integer type, by name.
int integerBits(const QString& name)
{
    if (name == u"tinyint"_s)
        return 8;
    if (name == u"smallint"_s)
        return 16;
    if (name == u"mediumint"_s)
        return 24;
    if (name == u"int"_s || name == u"integer"_s)
        return 32;
    return 64;
}

} // namespace

QuantityColumn QuantityColumn::of(Connection& db, const QString& table, const QString& column)
{
    const ResultSet type = db.query(
        {
            u"select lower(DATA_TYPE), NUMERIC_SCALE, NUMERIC_PRECISION, lower(COLUMN_TYPE)"_s,
            u" from information_schema.COLUMNS"_s,
            u" where TABLE_SCHEMA=database() and lower(TABLE_NAME)=lower(:table)"_s,
            u" and lower(COLUMN_NAME)=lower(:column)"_s,
        },
        {{u"table"_s, table}, {u"column"_s, column}});
    if (type.isEmpty())
        return {Kind::Double, 0};
    const QString name = type.value(0, 0).toString();
    const bool unsignedType = type.value(0, 3).toString().contains(u"unsigned"_s);
    if (name == u"decimal"_s)
        return {Kind::Decimal, type.value(0, 1).toInt(), type.value(0, 2).toInt(), unsignedType};
    if (name.endsWith(u"int"_s) || name == u"integer"_s)
        return {Kind::Integer, 0, 0, unsignedType, integerBits(name)};
    if (name == u"float"_s)
        return {Kind::Float, 0};
    return {Kind::Double, 0};
}

double QuantityColumn::stored(double value) const
{
    switch (m_kind) {
    case Kind::Decimal: {
        if (!std::isfinite(value))
            return value;
        // A value that already has no more decimals than the column is
        // held as it is: the nearest double to a decimal of at most `scale`
        // places is its own shortest text, which the rounding keeps. Most
        // figures are such; the text below is for the others.
        if (m_scale <= 15 && std::fabs(value) < 1e15) {
            const double scale = std::pow(10.0, m_scale);
            if (std::nearbyint(value * scale) / scale == value)
                return value;
        }
        return roundHalfUp(shortestFixed(value), m_scale).toDouble();
    }
    case Kind::Integer:
        return std::nearbyint(value);
    case Kind::Float:
        return double(float(value));
    case Kind::Double:
        break;
    }
    return value;
}

bool QuantityColumn::fits(double stored) const
{
    if (!std::isfinite(stored))
        return false;
    switch (m_kind) {
    case Kind::Decimal: {
        // Well inside the column's range (a whole unit short of its limit,
        // so no rounding can carry it over): it fits.
        if (!(m_unsigned && std::signbit(stored)) && m_precision - m_scale <= 15 &&
            std::fabs(stored) <= std::pow(10.0, m_precision - m_scale) - 1)
            return true;
        // At most precision - scale digits before the point, counted on the
        // text the column would hold; an unsigned one holds no negative.
        QString text = roundHalfUp(shortestFixed(stored), m_scale);
        if (text.startsWith(u'-')) {
            if (m_unsigned)
                return false;
            text.remove(0, 1);
        }
        qsizetype whole = text.indexOf(u'.');
        if (whole < 0)
            whole = text.size();
        qsizetype leading = 0;
        while (leading < whole && text.at(leading) == u'0')
            ++leading;
        return whole - leading <= m_precision - m_scale;
    }
    case Kind::Integer: {
        // 2^bits is exact in a double, unlike the largest value itself.
        const double below = m_unsigned ? 0.0 : -std::ldexp(1.0, m_bits - 1);
        const double above = std::ldexp(1.0, m_unsigned ? m_bits : m_bits - 1);
        return below <= stored && stored < above;
    }
    case Kind::Float:
        return std::fabs(stored) <= double(std::numeric_limits<float>::max());
    case Kind::Double:
        break;
    }
    return true;
}

QString QuantityColumn::sqlText(double stored) const
{
    if (m_kind == Kind::Decimal)
        return roundHalfUp(shortestFixed(stored), m_scale);
    if (m_kind == Kind::Integer)
        return QString::number(qint64(stored));
    // In exponent form the server reads a double, not a DECIMAL literal that
    // could overflow its precision.
    return QString::number(stored, 'e', QLocale::FloatingPointShortest);
}

} // namespace sentinora
