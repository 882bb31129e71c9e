#pragma once

#include <QString>

namespace sentinora {

class Connection;

// What the server keeps when a double is written to a quantity column, so
// that a value computed in several steps on the client comes out as if each
// step had been written to the row and read back. A DECIMAL column rounds
// the double's shortest decimal form half away from zero at its scale; an
// integer column rounds half to even; FLOAT keeps single precision; DOUBLE
// and any other type keep the value as it is. It also knows the column's
// range, so that a figure it cannot hold is never sent: the server would
// refuse the whole statement (or, without strict mode, clip the value).
class QuantityColumn
{
public:
    enum class Kind { Decimal, Integer, Float, Double };

    // `precision` counts a DECIMAL's digits, `bits` an integer type's.
    QuantityColumn(Kind kind, int scale, int precision = 65, bool unsignedType = false, int bits = 64)
        : m_kind(kind), m_scale(scale), m_precision(precision), m_unsigned(unsignedType), m_bits(bits)
    {
    }
    // The declared type of `column` of `table` in the connection's database.
    static QuantityColumn of(Connection& db, const QString& table, const QString& column);

    // The value the column holds after `value` is written to it.
    double stored(double value) const;
    // Whether the column can hold a stored value.
    bool fits(double stored) const;
    // A stored value that fits, as a literal that writes it unchanged.
    QString sqlText(double stored) const;

private:
    Kind m_kind;
    int m_scale;
    int m_precision;
    bool m_unsigned;
    int m_bits;
};

} // namespace sentinora
