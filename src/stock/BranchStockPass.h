#pragma once

#include "QuantityColumn.h"
#include "UnfitFigures.h"
#include "db/Connection.h"

#include <QString>
#include <QVariant>
#include <vector>

namespace sentinora {

struct JobContext;

// The set-based rebuild of estoquef, one branch after the other and then the
// main branch: a branch's inventory counts and movement totals are read for
// every product at once, then a chunk of products at a time its rows are
// read, the quantities worked out on the client step by step as each posted
// step would have left them, and the chunk's writes go together. Reads and writes on a session of
// its own, so a job nested in one of its breaths has the main connection to
// itself.
class BranchStockPass
{
public:
    explicit BranchStockPass(JobContext& ctx);

    // A branch from estoquef's branch list: the starting values, and for a
    // branch other than 1 the count and movements since the inventory.
    void rebuildBranch(const QVariant& branch);
    // Branch 1 gets each resale product's stock less what the other
    // branches hold.
    void rebuildMainBranch();
    // A row whose quantity estoquef.qt cannot hold keeps its old value (a
    // new one is not inserted) while the others are written; at the end of
    // the run this raises one error naming them.
    void raiseUnfit() const { m_unfit.raiseIfAny(); }

    struct Product
    {
        qint64 code;
        double qtestoque;
    };

private:
    struct BranchFigures;

    std::vector<Product> sortedProducts(const SqlLines& list);
    void rebuildChunk(const QString& branch, const std::vector<Product>& products, size_t from, size_t to,
                      const BranchFigures& figures);
    void rebuildMainChunk(const std::vector<Product>& products, size_t from, size_t to);

    JobContext& m_ctx;
    Connection m_own;
    QuantityColumn m_column;
    UnfitFigures m_unfit{QStringLiteral("estoquef.qt")};
};

} // namespace sentinora
