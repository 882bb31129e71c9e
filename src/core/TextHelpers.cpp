/*
 * Small text conversions for SQL statement text: digits only, commas to points, and dates as eight
 * digits.
 */
#include "TextHelpers.h"

namespace sentinora {

QString SoNumeros(const QString& texto)
{
    QString digits;
    for (QChar c : texto) {
        // Only the ASCII digits count; other Unicode digits are dropped.
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    return digits.isEmpty() ? QStringLiteral("00000000000") : digits;
}

QString TrocaVirgula(const QString& texto)
{
    QString result = texto;
    result.replace(u',', u'.');
    return result;
}

QString dateDigits(const QDate& date)
{
    return date.toString(QStringLiteral("yyyyMMdd"));
}

} // namespace sentinora
