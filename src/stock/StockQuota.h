#pragma once

#include "PackedTexts.h"
#include "ProductIndex.h"
#include "StockScan.h"

#include <QHash>
#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace sentinora {

struct JobContext;
class Connection;

// RecalcularEstoque2: rebuilds cadprod.quota of every active resale product
// from its latest applied quota inventory (inventario) and the totals of
// purchases, sales invoices, entry invoices, production and raw-material
// consumption since that count. Every table is read once, in short ranges
// of its key, and the totals are added up here. All quotas are computed
// before any is written; they go back a few hundred per statement, only
// where they change and only where the stored quota is still the one read
// at the start (empty quotas are left alone). A product whose quota changed
// meanwhile keeps it and is named in a line; the next run sees the change.
// Brackets its work with "INICIO CONFERENCIA ESTOQUE 2 " and
// "ESTOQUE CONFERIDO 2 " lines, moves the gauge and lets the window breathe
// once per product in each of three passes (reading, computing, writing).
// A database error ends the run and goes up to the caller. A quota that
// cadprod.quota cannot hold is not written (the product keeps its old one)
// and the run ends with one error naming such products.
void RecalcularEstoque2(JobContext& ctx);

// The stock quota in its steps, so that the stock run can feed it from the
// scan it shares with the other stock jobs: announce() (the start line),
// readQuotas() (before any movement), the scan, finish() (the quotas worked
// out and written, and the end line).
class QuotaPass : public QuotaReader
{
public:
    QuotaPass(JobContext& ctx, Connection& own);
    ~QuotaPass() override;

    void announce();
    void readQuotas();
    void finish();

    void countLine(const QuotaCountLine& line) override;
    void movement(const QuotaMovement& movement) override;

    // The applied quota inventory a product starts from: the latest (an
    // inventory without a date before any dated one; on one day the lowest
    // inventory code), the earliest count time of the product's lines in
    // it (a line without one after all others), and its lines' quantities
    // summed.
    struct Baseline
    {
        qint64 codinvent = 0;
        qint32 day = 0;
        std::optional<qint32> seconds;
        long double total = 0;
        bool found = false;

        bool laterThan(qint32 otherDay, qint64 otherInvent) const
        {
            return day > otherDay || (day == otherDay && codinvent < otherInvent);
        }
    };

private:
    // Every product of the run, with what the quota is worked out from.
    struct ProductQuota
    {
        qint64 codprod;
        PackedTexts::Number stored; // the quota as read (m_stored); empty: the run never writes it
        Baseline base{};
        std::array<long double, 6> totals{}; // by QuotaKind, the first at 0
        double quota = 0;
    };
    ProductQuota* product(qint64 codprod);

    JobContext& m_ctx;
    Connection& m_own;
    std::vector<ProductQuota> m_products; // by code
    PackedTexts m_stored;
    ProductIndex m_index;
    qint32 m_lastDay = 0;
};

} // namespace sentinora
