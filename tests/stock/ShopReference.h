#pragma once

#include "db/Connection.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QMap>
#include <QTime>
#include <optional>

namespace sentinora::test {

// A quantity in ten-thousandths; empty for NULL.
using Quantity = std::optional<qint64>;

// The shop's raw tables, read with plain SELECTs, and what each stock job
// must make of them, worked out in plain C++: no statement of the jobs is
// used, so a wrong join or a lost source of theirs shows up as a difference.
// Quantities are exact counts of ten-thousandths.
class ShopReference
{
public:
    // `serverToday` ends the stock ledger, `computerToday` the quota.
    ShopReference(Connection& db, const QDate& serverToday, const QDate& computerToday);

    // cadprod.qtestoque after RecalcularEstoque, by product.
    QMap<int, Quantity> stock() const;
    // cadprod.quota after RecalcularEstoque2, by product.
    QMap<int, Quantity> quota() const;

    struct BranchRow
    {
        std::optional<int> codfilial;
        int codprod;
        Quantity qt;
        bool operator<(const BranchRow& o) const;
        bool operator==(const BranchRow& o) const = default;
    };
    // estoquef after RecalcularEstoqueFilial, sorted; `qtestoque` is the
    // stock the run reads (by product).
    QList<BranchRow> branchStock(const QMap<int, Quantity>& qtestoque) const;

    // The estoquef rows as stored, sorted like branchStock().
    static QList<BranchRow> storedBranchStock(Connection& db);
    QMap<int, Quantity> storedProducts(const QString& column) const;

    // A table as read: rows of values by lower-case column name, found by
    // their key or by product.
    using Row = QHash<QString, QVariant>;
    struct Table
    {
        QList<Row> rows;
        QHash<int, qsizetype> byKey;
        QHash<int, QList<qsizetype>> byProduct;
        const Row* find(const QVariant& key) const;
        QList<const Row*> ofProduct(int codprod) const;
    };

private:
    Table m_products, m_employees, m_customers, m_suppliers, m_cfops;
    Table m_orders, m_orderItems, m_production, m_productionItems, m_goods, m_goodsItems;
    Table m_invoicesOut, m_invoiceOutItems, m_cancelled, m_stockCounts, m_stockCountItems;
    Table m_invoicesIn, m_invoiceInItems, m_exchanges, m_exchangeItems, m_rawMaterials;
    Table m_quotaCounts, m_quotaCountItems, m_branchTransfers, m_branchTransferItems, m_branchRows,
        m_companies;
    QDate m_serverToday;
    QDate m_computerToday;

    Quantity productStock(const Row& product) const;
    Quantity productQuota(const Row& product) const;
};

} // namespace sentinora::test
