#pragma once

#include <QString>
#include <QStringList>

namespace sentinora {

// The figures of a run that their column cannot hold (a ledger that adds up
// beyond the column's range, say). Each such row keeps its old value while
// every other row is written; at the end of the run one error names them,
// so the run ends without its end line and the operator learns which
// products to look at.
class UnfitFigures
{
public:
    // `column` as the error names it, e.g. "cadprod.qtestoque".
    explicit UnfitFigures(QString column) : m_column(std::move(column)) {}

    // A product, or a product in a branch: "produto 7", "produto 7 filial 2".
    void product(qint64 codprod);
    void product(qint64 codprod, const QString& branch);
    bool isEmpty() const { return m_items.isEmpty(); }
    // Throws Error naming the rows, when there are any.
    void raiseIfAny() const;

private:
    QString m_column;
    QStringList m_items;
};

} // namespace sentinora
