// Each job on a generated shop, against ShopReference: the same raw
// movements worked out in plain C++.
#include "helpers/GeneratedShop.h"

#include "ShopReference.h"
#include "StockTestSupport.h"
#include "db/ProductFieldRepair.h"
#include "stock/BranchStock.h"
#include "stock/ProductStock.h"
#include "stock/StockQuota.h"
#include "stock/StockRun.h"

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

namespace {

// Loads a generated shop of 200 products over 365 days and 4 branches into the fixture's scratch
// database. A different seed in each test gives that test its own data.
struct GeneratedShop : StockFixture
{
    explicit GeneratedShop(unsigned seed)
    {
        loadGeneratedShop(scratch.name(),
                          {u"--products"_s, u"200"_s, u"--movements"_s, u"40"_s, u"--branches"_s, u"4"_s,
                           u"--days"_s, u"365"_s, u"--seed"_s, QString::number(seed), u"--today"_s,
                           today.toString(u"yyyy-MM-dd"_s)});
    }
    // Reads the raw movements and stored values as they are when called, so the tests take it
    // before running a job.
    ShopReference reference() { return ShopReference(db, today, services.clock.now().date()); }
};

// Quantities are held in ten-thousandths: 125000 prints as 12.5000, and an empty one prints as
// NULL.
std::string text(const Quantity& q)
{
    return q ? QString::number(double(*q) / 10000, 'f', 4).toStdString() : std::string("NULL");
}

// Compares a column of every product; returns how many products it checked
// with a value the job computed (neither left alone nor empty).
int expectColumn(Connection& db, const QString& column, const QMap<int, Quantity>& expected)
{
    const ResultSet rows = db.query({u"select codprod, "_s + column + u" from cadprod order by codprod"_s});
    // Every product must have an expected value. A code missing from expected compares as an empty
    // Quantity.
    EXPECT_EQ(rows.rowCount(), expected.size());
    int mismatches = 0;
    for (int i = 0; i < rows.rowCount(); ++i) {
        const int code = rows.value(i, 0).toInt();
        const QVariant v = rows.value(i, 1);
        // The stored value becomes ten-thousandths, with NULL kept empty, so the comparison is
        // exact to four decimals.
        const Quantity actual = v.isNull() ? Quantity() : Quantity(qRound64(v.toDouble() * 10000));
        // Every mismatch is counted but only the first ten are reported. Callers expect the count
        // to be 0.
        if (actual != expected.value(code) && ++mismatches <= 10)
            ADD_FAILURE() << column.toStdString() << " of product " << code << ": got " << text(actual)
                          << ", want " << text(expected.value(code));
    }
    return mismatches;
}

// How many values differ between two snapshots: the scenario must move
// enough of them for the comparison to mean something.
int changed(const QMap<int, Quantity>& before, const QMap<int, Quantity>& after)
{
    // Only keys of before are looked at; a key that exists only in after is not counted.
    int n = 0;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        n += after.value(it.key()) != it.value();
    return n;
}

// Compares row by row in the order storedBranchStock returns. A size mismatch stops at once, at
// most ten differing rows are reported, and a missing branch prints as -1.
void expectBranchStock(Connection& db, const QList<ShopReference::BranchRow>& expected)
{
    const QList<ShopReference::BranchRow> actual = ShopReference::storedBranchStock(db);
    ASSERT_EQ(actual.size(), expected.size());
    int shown = 0;
    for (qsizetype i = 0; i < actual.size() && shown < 10; ++i) {
        if (actual[i] == expected[i])
            continue;
        ++shown;
        ADD_FAILURE() << "estoquef row " << i << ": got branch " << actual[i].codfilial.value_or(-1)
                      << " product " << actual[i].codprod << " qt " << text(actual[i].qt) << ", want branch "
                      << expected[i].codfilial.value_or(-1) << " product " << expected[i].codprod << " qt "
                      << text(expected[i].qt);
    }
}

} // namespace

TEST(GeneratedShop, ProductStockMatchesTheLedgerWorkedOutInCpp)
{
    GeneratedShop shop(11);
    const ShopReference before = shop.reference();
    const QMap<int, Quantity> expected = before.stock();
    // More than 150 of the 200 products must get a new value, so stored values that already match
    // cannot pass the test.
    ASSERT_GT(changed(before.storedProducts(u"qtestoque"_s), expected), 150);

    RecalcularEstoque(shop.ctx());
    EXPECT_EQ(expectColumn(shop.db, u"qtestoque"_s, expected), 0);
}

TEST(GeneratedShop, QuotaMatchesTheTotalsWorkedOutInCpp)
{
    GeneratedShop shop(12);
    const ShopReference before = shop.reference();
    const QMap<int, Quantity> expected = before.quota();
    ASSERT_GT(changed(before.storedProducts(u"quota"_s), expected), 150);

    RecalcularEstoque2(shop.ctx());
    EXPECT_EQ(expectColumn(shop.db, u"quota"_s, expected), 0);
}

TEST(GeneratedShop, BranchStockMatchesTheRowsWorkedOutInCpp)
{
    GeneratedShop shop(13);
    const ShopReference before = shop.reference();
    // The expected rows start from the stored qtestoque, since this job alone does not recalculate
    // it.
    const auto expected = before.branchStock(before.storedProducts(u"qtestoque"_s));
    ASSERT_GT(expected.size(), 600);

    RecalcularEstoqueFilial(shop.ctx());
    expectBranchStock(shop.db, expected);
}

// The whole run: the branch stock starts from the stock just recalculated.
TEST(GeneratedShop, StockRunChainsTheThree)
{
    GeneratedShop shop(14);
    const ShopReference before = shop.reference();
    const QMap<int, Quantity> stock = before.stock();
    const QMap<int, Quantity> quota = before.quota();
    // Unlike the branch test, the expected rows start from the recalculated stock.
    const auto branches = before.branchStock(stock);

    runStock(shop.ctx());
    EXPECT_EQ(expectColumn(shop.db, u"qtestoque"_s, stock), 0);
    EXPECT_EQ(expectColumn(shop.db, u"quota"_s, quota), 0);
    expectBranchStock(shop.db, branches);
}

TEST(GeneratedShop, FieldRepairZeroesOnlyEmptyValues)
{
    GeneratedShop shop(15);
    const QStringList columns = productRepairColumns();
    const QString list = columns.join(u',');
    const ResultSet before =
        shop.db.query({u"select codprod,"_s + list + u" from cadprod order by codprod"_s});
    // Counts the NULLs seen before the repair. More than 200 are needed so that the zeroing is
    // actually exercised.
    int empties = 0;

    zeroEmptyProductFields(shop.db);

    const ResultSet after =
        shop.db.query({u"select codprod,"_s + list + u" from cadprod order by codprod"_s});
    ASSERT_EQ(after.rowCount(), before.rowCount());
    for (int r = 0; r < before.rowCount(); ++r) {
        for (int c = 1; c <= columns.size(); ++c) {
            const QVariant was = before.value(r, c);
            empties += was.isNull();
            // A NULL must become 0 and any other value must stay as it was, and no column may be
            // NULL afterwards.
            EXPECT_EQ(after.value(r, c).toDouble(), was.isNull() ? 0.0 : was.toDouble())
                << "product " << before.value(r, 0).toInt() << " " << columns.at(c - 1).toStdString();
            EXPECT_FALSE(after.value(r, c).isNull());
        }
    }
    EXPECT_GT(empties, 200);
}
