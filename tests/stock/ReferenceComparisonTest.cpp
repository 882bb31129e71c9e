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

// The branch rows as "branch product quantity", sorted.
QStringList branchRows(Shop& shop)
{
    QStringList rows;
    const ResultSet all = shop.db.query({u"select CodFilial, CodProd, qt from estoquef"_s});
    for (int i = 0; i < all.rowCount(); ++i)
        rows.append(all.value(i, 0).toString() + u' ' + all.value(i, 1).toString() + u' ' + all.value(i, 2).toString());
    rows.sort();
    return rows;
}

// How many rows one shop has and the other has not; the first few are
// reported as failures when `report` is set.
int rowMismatches(const QStringList& perProduct, const QStringList& setBased, bool report = true)
{
    QStringList onlyPerProduct = perProduct;
    QStringList onlySetBased;
    for (const QString& row : setBased) {
        if (!onlyPerProduct.removeOne(row))
            onlySetBased.append(row);
    }
    for (const QString& row : onlyPerProduct.mid(0, report ? 5 : 0))
        ADD_FAILURE() << "only per product: " << row.toStdString();
    for (const QString& row : onlySetBased.mid(0, report ? 5 : 0))
        ADD_FAILURE() << "only set-based: " << row.toStdString();
    return int(onlyPerProduct.size() + onlySetBased.size());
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

// Besides what the generated shop holds (duplicates, a branch that no longer
// exists, rows without a branch, an inventory not yet applied): a branch with
// no count column, empty quantities, transfers in fractions and rows three
// times over with different quantities.
void roughen(Shop& shop)
{
    shop.db.execute({u"insert into cadempresa (codempresa) values (11)"_s});
    shop.db.execute({u"insert into estoquef (CodFilial, CodProd, qt) select 11, codprod, 1 from cadprod"_s,
                     u" where codprod % 7 = 0"_s});
    shop.db.execute({u"update transfitens set codfilialdestino=11 where coditem % 9 = 0"_s});
    shop.db.execute({u"update transfitens set qt=qt/3 where coditem % 5 = 0"_s});
    shop.db.execute({u"update estoquef set qt=null where codestfil % 13 = 0"_s});
    for (int copy = 1; copy <= 2; ++copy) {
        shop.db.execute({u"insert into estoquef (CodFilial, CodProd, qt)"_s,
                         u" select CodFilial, CodProd, ifnull(qt,0)+%1 from estoquef where codestfil % 17 = 0"_s.arg(copy),
                         u" order by codestfil"_s});
    }
}

// Twice: the second run removes the remaining duplicates and finds most rows
// already right. Jobs nested in the first run's breaths must not disturb it;
// the second shows the same gauge and breaths as the per-product form.
TEST(ReferenceComparison, BranchStockEqualsThePerProductForm)
{
    Shop reference(33);
    Shop setBased(33);
    roughen(reference);
    roughen(setBased);
    const QStringList before = branchRows(setBased);
    int nested = 0;
    setBased.services.yield.onBreath = [&](int n) {
        if (n == 3 || n == 800) {
            ++nested;
            RecalcularEstoque2(setBased.ctx());
            RecalcularEstoqueFilial(setBased.ctx());
        }
    };

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        if (run == 2) {
            setBased.services.yield.onBreath = nullptr;
            for (Shop* shop : {&reference, &setBased}) {
                shop->services.gauge.positions.clear();
                shop->services.yield.count = 0;
            }
        }
        reference::RecalcularEstoqueFilial(reference.ctx());
        RecalcularEstoqueFilial(setBased.ctx());
        const QStringList rows = branchRows(setBased);
        EXPECT_GT(rows.size(), 1000);
        EXPECT_EQ(rowMismatches(branchRows(reference), rows), 0);
        if (run == 1) {
            EXPECT_GT(rowMismatches(before, rows, false), 1000) << "the job changes most rows";
        }
        EXPECT_EQ(setBased.services.log.lines().last(), reference.services.log.lines().last());
    }

    EXPECT_EQ(nested, 2);
    EXPECT_EQ(setBased.services.gauge.positions, reference.services.gauge.positions);
    EXPECT_EQ(setBased.services.yield.count, reference.services.yield.count);
}
