#pragma once

#include <QList>
#include <QStringList>
#include <QVariant>

class QSqlQuery;

namespace sentinora {

// The rows of a result, read to the end. Column names match without regard to
// letter case, as the server treats them.
class ResultSet
{
public:
    static ResultSet readAll(QSqlQuery& query);

    const QStringList& columns() const { return m_columns; }
    int rowCount() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.isEmpty(); }

    // Index of the named column; throws Error when the result has no such column.
    int column(const QString& name) const;
    // Throws Error for a row or column the result does not have.
    const QVariant& value(int row, int column) const;
    const QVariant& value(int row, const QString& name) const { return value(row, column(name)); }

private:
    QStringList m_columns;
    QList<QList<QVariant>> m_rows;
};

} // namespace sentinora
