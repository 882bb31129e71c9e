/*
 * Lays the gathered rows out as padded columns, widths taken from the longest cell of each column.
 */
#include "TextTable.h"

#include <algorithm>

namespace sentinora {

QStringList TextTable::lines(const QString& indent) const
{
    // Rows may have different lengths; `widths` grows to the longest row.
    QList<qsizetype> widths;
    for (const QStringList& row : m_rows) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (widths.size() <= i)
                widths.append(0);
            widths[i] = std::max(widths[i], row[i].size());
        }
    }
    QStringList out;
    for (const QStringList& row : m_rows) {
        QString line = indent;
        for (qsizetype i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row[i].leftJustified(widths[i]) + u' ' : row[i];
        out.append(line);
    }
    return out;
}

} // namespace sentinora
