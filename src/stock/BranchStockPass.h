#pragma once

#include "GuardedWrites.h"
#include "PackedTexts.h"
#include "QuantityColumn.h"
#include "StockScan.h"
#include "UnfitFigures.h"
#include "db/Connection.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

namespace sentinora {

struct JobContext;

// The rebuild of estoquef. Every table it needs is read once, in short
// ranges of its key (or batches in stored order), before the first write:
// the rows of estoquef and the products (prepare()), then the inventories,
// the transfers and the purchases (the scan, StockScan, which feeds this
// pass). Each branch is then worked out here, one after the other, and the
// main branch last from what the other branches hold once they are written
// (read back again, in ranges). Writes go a few hundred rows per
// statement, each by its key and only where the row still holds the value
// read; a row changed meanwhile keeps it and is named at the end. Reads and
// writes on the session it is given, not the main one, so a job nested in
// one of its breaths has the main connection to itself.
class BranchStockPass : public BranchReader
{
public:
    BranchStockPass(JobContext& ctx, Connection& own);

    // Reads the products and the rows of estoquef, sets to 0 the rows of
    // products not for resale and deletes the rows of branches the shop
    // does not know.
    void prepare();
    // Reads the products' stock again: the product stock has written it
    // since prepare().
    void readProducts();
    // The branches left with rows, in order.
    QList<qint64> branches() const;
    // A branch from that list: the starting values, and for a branch other
    // than 1 the count and movements since the inventory.
    void rebuildBranch(qint64 branch);
    // Branch 1 gets each resale product's stock less what the other
    // branches hold.
    void rebuildMainBranch();
    // Every branch from branches(), the main branch last, then finish().
    void rebuild();
    // One line naming the rows changed by someone else during the run, and
    // then one error naming the rows whose quantity estoquef.qt cannot hold
    // (they keep their old value, a new one is not inserted).
    void finish();

    // A product's latest inventory: its moment, the counts of branches 1 to
    // 10, and the item it comes from.
    struct Count
    {
        qint32 day;
        std::optional<qint32> seconds;
        qint64 coditem;
        std::array<double, 10> counts;
        bool dated; // the inventory has a day (`day` stands for 30 December 1899 otherwise)
    };
    // What came into and went out of one branch for one product.
    enum Part {
        TransfersInSameDay,
        PurchasesSameDay,
        TransfersOutSameDay,
        TransfersInAfter,
        TransfersOutAfter,
        PurchasesAfter,
        Parts
    };
    using Totals = std::array<long double, Parts>;

    void countLine(const StockCountLine& line) override;
    void transfer(const BranchTransfer& transfer) override;
    void purchase(const BranchPurchase& purchase) override;

private:
    struct Product
    {
        qint64 code;
        double qtestoque;
        bool active;
    };
    struct Row
    {
        qint64 codestfil;
        QString qt;
    };

    enum class When { Never, SameDay, After };
    When when(qint64 codprod, std::optional<qint32> day, std::optional<qint32> seconds, bool counted) const;
    void flushRowChanges();

    JobContext& m_ctx;
    Connection& m_own;
    QuantityColumn m_column;
    UnfitFigures m_unfit{QStringLiteral("estoquef.qt")};
    std::vector<Product> m_products; // resale products, by code
    QHash<qint64, bool> m_notResale;
    // The rows of each branch and product, oldest first.
    // Every row of estoquef with a branch and a product as read before the
    // movements, in order of branch, product and age (codestfil), with
    // their quantities' texts in m_texts.
    struct StoredRow
    {
        qint64 branch;
        qint64 codprod;
        qint64 codestfil;
        PackedTexts::Number qt;
    };
    std::vector<StoredRow> m_stored;
    PackedTexts m_texts;
    QSet<qint64> m_branches; // those with rows
    QHash<qint64, Count> m_counts;
    QHash<qint64, QHash<qint64, Totals>> m_totals; // by branch, then product
    GuardedWrites m_writes;
    QStringList m_deletes; // codestfil of duplicates
    QStringList m_inserts; // (codprod, qt, codfilial)
};

} // namespace sentinora
