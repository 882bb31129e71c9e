#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace sentinora {

// Rows of cells laid out in columns, each as wide as its longest cell and
// one space apart, so that a long database name moves the next columns
// instead of pushing its own row out of line. The last cell of a row is not
// padded.
class TextTable
{
public:
    void addRow(const QStringList& cells) { m_rows.append(cells); }
    // One line per row, each starting with `indent`.
    QStringList lines(const QString& indent = {}) const;

private:
    QList<QStringList> m_rows;
};

} // namespace sentinora
