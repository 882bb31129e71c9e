// The set-based stock jobs against their per-product form, on twin copies of
// one generated shop: every product's stock, quota and branch rows, the log
// lines and the gauge must come out the same.
#include "support/GeneratedShop.h"

#include "ShopReference.h"
#include "StockTestSupport.h"
#include "stock/BranchStock.h"
#include "stock/ProductStock.h"
#include "stock/StockQuota.h"
#include "stock/reference/PerProductStock.h"

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

namespace {

struct Shop : StockFixture
{
    explicit Shop(unsigned seed)
    {
        loadGeneratedShop(scratch.name(),
                          {u"--products"_s, u"300"_s, u"--movements"_s, u"30"_s, u"--branches"_s, u"4"_s,
                           u"--days"_s, u"365"_s, u"--seed"_s, QString::number(seed), u"--today"_s,
                           today.toString(u"yyyy-MM-dd"_s)});
    }
    QMap<int, QVariant> column(const QString& name)
    {
        QMap<int, QVariant> values;
        const ResultSet rows = db.query({u"select codprod, "_s + name + u" from cadprod"_s});
        for (int i = 0; i < rows.rowCount(); ++i)
            values.insert(rows.value(i, 0).toInt(), rows.value(i, 1));
        return values;
    }
};

// How many products differ between the two shops in `column`.
int mismatches(Shop& a, Shop& b, const QString& name)
{
    const QMap<int, QVariant> x = a.column(name);
    const QMap<int, QVariant> y = b.column(name);
    EXPECT_EQ(x.keys(), y.keys());
    int n = 0;
    for (auto it = x.cbegin(); it != x.cend(); ++it) {
        if (!sameQuantity(y.value(it.key()), it.value()) && ++n <= 10)
            ADD_FAILURE() << name.toStdString() << " of product " << it.key() << ": set-based "
                          << y.value(it.key()).toString().toStdString() << ", per product "
                          << it.value().toString().toStdString();
    }
    return n;
}

// How many values the job changed: the comparison must cover enough of them.
int changed(const QMap<int, QVariant>& before, const QMap<int, QVariant>& after)
{
    int n = 0;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        n += !sameQuantity(after.value(it.key()), it.value());
    return n;
}

} // namespace

// A nested job on the main connection while the run breathes (a click on
// "ESTATÍSTICAS", say) must not disturb it.
TEST(ReferenceComparison, ProductStockEqualsThePerProductForm)
{
    Shop reference(31);
    Shop setBased(31);
    const QMap<int, QVariant> before = setBased.column(u"qtestoque"_s);
    int nested = 0;
    setBased.services.yield.onBreath = [&](int n) {
        if (n == 3 || n == 150) {
            ++nested;
            setBased.db.query({u"select codprod, qtestoque from cadprod"_s});
            RecalcularEstoque2(setBased.ctx());
        }
    };

    reference::RecalcularEstoque(reference.ctx());
    RecalcularEstoque(setBased.ctx());

    EXPECT_EQ(nested, 2);
    EXPECT_GT(changed(before, setBased.column(u"qtestoque"_s)), 200);
    EXPECT_EQ(mismatches(reference, setBased, u"qtestoque"_s), 0);
    // The nested runs wrote their lines in between; the gauge ends the same.
    EXPECT_EQ(setBased.services.gauge.positions.last(), reference.services.gauge.positions.last());
    EXPECT_EQ(setBased.services.log.lines().last(), reference.services.log.lines().last());
}

TEST(ReferenceComparison, QuotaEqualsThePerProductForm)
{
    Shop reference(32);
    Shop setBased(32);
    const QMap<int, QVariant> before = setBased.column(u"quota"_s);
    bool nested = false;
    setBased.services.yield.onBreath = [&](int n) {
        // In the totals pass, a few products in.
        if (n == 310 && !nested) {
            nested = true;
            RecalcularEstoque(setBased.ctx());
        }
    };

    reference::RecalcularEstoque2(reference.ctx());
    RecalcularEstoque2(setBased.ctx());

    EXPECT_TRUE(nested);
    EXPECT_GT(changed(before, setBased.column(u"quota"_s)), 200);
    EXPECT_EQ(mismatches(reference, setBased, u"quota"_s), 0);
    EXPECT_EQ(setBased.services.gauge.positions.last(), reference.services.gauge.positions.last());
    EXPECT_EQ(setBased.services.log.lines().last(), reference.services.log.lines().last());
}
