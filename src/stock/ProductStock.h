#pragma once

#include "PackedTexts.h"
#include "ProductIndex.h"
#include "StockScan.h"

#include <QHash>
#include <QString>
#include <deque>
#include <optional>
#include <vector>

namespace sentinora {

struct JobContext;
class Connection;

// RecalcularEstoque: rebuilds cadprod.qtestoque of every active resale
// product from its movement ledger since its latest inventory, and sets the
// stock of every other product to 0. Brackets its work with "INICIO
// CONFERENCIA ESTOQUE " and "ESTOQUE CONFERIDO " lines, moves the gauge and
// lets the window breathe once per product.
//
// The shop sells while it runs. Products and movements are read a short
// key range (or batch) at a time, never locking what a sale needs for more
// than a moment (StockScan); the ledger is folded here, in date and time
// order. A product is written only when its stock changes, in short
// batches, and only where its stock is still the one read before the
// movements were: a product sold during the run keeps the stock the sale
// left and is put right by the next run (one line names such products). A
// product without ledger rows keeps its stock, and so does one whose latest
// applied count is empty (named in one line too). A database error ends
// the run after the chunks already written and goes up to the caller. A
// stock that cadprod.qtestoque cannot hold is not written: the run ends
// with one error naming such products.
void RecalcularEstoque(JobContext& ctx);

// The product stock in its steps, so that the stock run can feed it from
// the scan it shares with the other stock jobs: announce() (the start
// line), start() (the products, read before any movement), the scan,
// finish() (the fold and the writes, and the end line).
class ProductStockPass : public ProductLedgerReader
{
public:
    ProductStockPass(JobContext& ctx, Connection& own);
    ~ProductStockPass() override;

    void announce();
    void start();
    void finish();
    // start(), a scan of the product stock's own tables, finish().
    void runAlone();

    void countLine(const StockCountLine& line) override;
    void countsRead() override;
    void movement(qint64 codprod, const LedgerEntry& entry) override;

private:
    struct Product
    {
        qint64 codprod;
        PackedTexts::Number stored; // as read before the movements (m_stored); empty: never written
        bool counted = false;
        std::optional<qint32> latestCount{}; // the latest inventory day
    };

    JobContext& m_ctx;
    Connection& m_own;
    StockScan::Days m_days{};
    std::vector<Product> m_products; // by code
    PackedTexts m_stored;
    ProductIndex m_index;           // code -> place in m_products
    std::vector<qint32> m_firstDay; // each product's period starts here
    // The ledger rows by block of products: each block is sorted, folded
    // and freed in turn, so that the rows are never held twice and a sort
    // works on one block at a time. A block grows in small pieces, never
    // by copies.
    std::vector<std::deque<LedgerEntry>> m_buckets;
    void collect(const LedgerEntry& entry) { m_buckets[entry.product >> bucketBits].push_back(entry); }
    static constexpr int bucketBits = 12; // 4,096 products
};

} // namespace sentinora
