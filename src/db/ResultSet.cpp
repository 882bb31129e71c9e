/*
 * Copies a query's result into memory. readAll takes the column names from the query's record,
 * then every remaining row's values in column order. The lookups check their bounds and throw
 * Error rather than read outside the result.
 */
#include "ResultSet.h"

#include "core/Errors.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace sentinora {

ResultSet ResultSet::readAll(QSqlQuery& query)
{
    ResultSet result;
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i)
        result.m_columns.append(record.fieldName(i));
    while (query.next()) {
        QList<QVariant> row;
        row.reserve(record.count());
        for (int i = 0; i < record.count(); ++i)
            row.append(query.value(i));
        result.m_rows.append(std::move(row));
    }
    return result;
}

const QVariant& ResultSet::value(int row, int column) const
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_columns.size())
        throw Error(QStringLiteral("Registro %1, campo %2 fora do resultado").arg(row).arg(column));
    return m_rows[row][column];
}

int ResultSet::column(const QString& name) const
{
    for (int i = 0; i < m_columns.size(); ++i) {
        // Case-insensitive match, and the first hit wins, so of two columns differing only in case
        // the earlier one is returned.
        if (m_columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    throw Error(QStringLiteral("Campo não encontrado: ") + name);
}

} // namespace sentinora
