/*
 * Checks RecalcularEstoqueFilial, which rebuilds each product's per-branch rows in estoquef from
 * the latest inventory count and the movements after it, and gives main branch 1 the product's
 * stock less the other branches' rows. BranchScenarios gives each scenario its own product code,
 * seeds stale rows, adds that scenario's movements, then runs once over all products and compares
 * the rows branch by branch. The other tests check a run's log lines, gauge and breaths, the busy
 * flag read through EstoqueFilialLivre, and a row the shop changes while the run yields.
 */
#include "stock/BranchStock.h"

#include "StockTestSupport.h"
#include "core/Errors.h"

#include <QMap>
#include <algorithm>
#include <functional>

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

namespace {

using Build = std::function<void(ShopBuilder&, int code, const StockFixture&)>;
using Rows = QMap<int, QList<double>>; // branch -> qt of its rows, sorted

// The branches of these tests: 1 (main), 2, 3 and 11, which has no count
// column in an inventory.
const QList<int> branches{1, 2, 3, 11};
// Every seeded row starts at this value, so 999 in a result is a row the run left alone. In the
// deleted scenario, the main branch gets 0 - 999 = -999, the product's stock less branch 2's
// untouched row.
constexpr double stale = 999;

// name labels a failure, build adds movements for the scenario's product code, expected holds each
// branch's quantities sorted as rowsOf returns them, and product sets the product's fields.
struct Scenario
{
    const char* name;
    Build build;
    Rows expected;
    ShopBuilder::Product product = {};
    // Branch 5 is never in a list, so no product gets a row there unless the run writes one.
    QList<int> rowsIn = branches; // branches where the product has a stale row
};

// Movements at exactly this hour on the count's day are expected to be inside the count and are
// not added again.
const QTime countTime(15, 0);

QMap<int, QVariant> counts(std::initializer_list<std::pair<const int, QVariant>> perBranch)
{
    return QMap<int, QVariant>(perBranch);
}

// Adds a one-item purchase into a branch. The first scenario shows that an unposted purchase and
// one of tipo 1A are not added.
void purchaseFor(ShopBuilder& s, int c, int branch, const QDate& date, const QTime& time, double qt,
                 bool posted = true, const QString& tipo = u"1B"_s)
{
    s.purchase({.date = date,
                .time = time,
                .items = {{c, qt}},
                .tipo = tipo,
                .posted = posted,
                .codfilial = branch});
}

// Quantities are rounded to four decimals, so 21.99999 reads as 22. Each branch's list is sorted,
// so duplicate rows compare in any order. Rows with no branch are left out here and checked on
// their own after the run.
Rows rowsOf(ShopBuilder& shop, int code)
{
    Rows rows;
    const ResultSet all = shop.db().query(
        {u"select CodFilial, qt from estoquef where CodProd=%1 and CodFilial is not null"_s.arg(code)});
    for (int i = 0; i < all.rowCount(); ++i)
        rows[all.value(i, 0).toInt()].append(qRound64(all.value(i, 1).toDouble() * 10000) / 10000.0);
    for (auto& list : rows)
        std::sort(list.begin(), list.end());
    return rows;
}

// Renders rows as "1: 56; 2: 22; " for the failure message.
std::string describe(const Rows& rows)
{
    std::string text;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        text += std::to_string(it.key()) + ":";
        for (double v : it.value())
            text += " " + QString::number(v).toStdString();
        text += "; ";
    }
    return text;
}

} // namespace

TEST(BranchStock, BranchScenarios)
{
    StockFixture f;
    ShopBuilder& shop = f.shop;
    shop.supplier(1);
    // Branch 5 is a company with no rows; branch 99, seeded later, is not a company.
    for (int b : {1, 2, 3, 5, 11})
        shop.company(b, u"12.345.678/%1-00"_s.arg(b, 4, 10, QChar(u'0')));
    const QDate d = f.day(-5);

    const std::vector<Scenario> scenarios{
        {"counted: the count plus what moved after the inventory moment",
         [d](ShopBuilder& s, int c, const StockFixture&) {
             // Branch 3 counts 10 and ends at 22: +2 at 16:00 and +3 the next day in, +4 and +5
             // posted 1B purchases, -1 and -1 out to branch 2. The transfers and purchases at
             // 14:00 and 15:00, the open transfer, the unposted purchase and the 1A purchase add
             // nothing. Branch 2 is 20 + 2 = 22, branch 11 has no count and no movements so 0, and
             // the main branch gets 100 - 22 - 22 = 56.
             s.stockInventory(d, countTime, {{c, 30, counts({{2, 20}, {3, 10}})}});
             s.branchTransfer(d, QTime(16, 0), 1, 3, {{c, 2}});
             s.branchTransfer(d, countTime, 1, 3, {{c, 100}});    // at the hour: in the count
             s.branchTransfer(d, QTime(14, 0), 1, 3, {{c, 100}}); // before it
             s.branchTransfer(d.addDays(1), QTime(8, 0), 1, 3, {{c, 3}});
             s.branchTransfer(QVariant(), QVariant(), 1, 3, {{c, 100}}); // still open
             purchaseFor(s, c, 3, d, QTime(16, 0), 4);
             purchaseFor(s, c, 3, d, countTime, 100);
             purchaseFor(s, c, 3, d, QTime(14, 0), 100);
             purchaseFor(s, c, 3, d.addDays(2), QTime(8, 0), 5);
             purchaseFor(s, c, 3, d.addDays(2), QTime(8, 0), 100, false);
             purchaseFor(s, c, 3, d.addDays(2), QTime(8, 0), 100, true, u"1A"_s);
             s.branchTransfer(d, QTime(16, 0), 3, 2, {{c, 1}});
             s.branchTransfer(d.addDays(1), QTime(8, 0), 3, 2, {{c, 1}});
         },
         {{1, {100 - 22 - 22}}, {2, {22}}, {3, {22}}, {11, {0}}},
         {.qtestoque = 100}},
        {"the latest inventory by day, then hour, is the one",
         [d](ShopBuilder& s, int c, const StockFixture&) {
             // The inventory of day d at 10:00 wins over the one at 9:00 and the older one, so
             // branch 3 is 7 and the main branch gets the product's stock less 7, here -7.
             s.stockInventory(d.addDays(-5), countTime, {{c, 50, counts({{3, 50}})}});
             s.stockInventory(d, QTime(10, 0), {{c, 7, counts({{3, 7}})}});
             s.stockInventory(d, QTime(9, 0), {{c, 8, counts({{3, 8}})}});
         },
         {{1, {-7}}, {2, {0}}, {3, {7}}, {11, {0}}}},
        {"never counted: transfers in less out, purchases not counted",
         [d](ShopBuilder& s, int c, const StockFixture&) {
             // Branch 3 starts from 0, not from its stale row: 4 in less 1 out is 3. The purchase
             // and the open transfer add nothing, and the main branch gets 50 - 3 - 1 = 46.
             s.branchTransfer(d, QTime(8, 0), 1, 3, {{c, 4}});
             s.branchTransfer(d.addDays(1), QTime(8, 0), 3, 2, {{c, 1}});
             s.branchTransfer(QVariant(), QVariant(), 1, 3, {{c, 100}});
             purchaseFor(s, c, 3, d, QTime(16, 0), 100);
         },
         {{1, {50 - 3 - 1}}, {2, {1}}, {3, {3}}, {11, {0}}},
         {.qtestoque = 50}},
        {"never counted: a new row starts from 0, the main branch keeps the rest",
         [d](ShopBuilder& s, int c, const StockFixture&) {
             // Branch 3 has no seeded row here, so the run writes a new one with 4.
             s.branchTransfer(d, QTime(8, 0), 1, 3, {{c, 4}});
         },
         {{1, {50 - 4}}, {2, {0}}, {3, {4}}, {11, {0}}},
         {.qtestoque = 50},
         {1, 2, 11}},
        {"a branch without a count column starts from 0 at the inventory moment",
         [d](ShopBuilder& s, int c, const StockFixture&) {
             // Branch 11 has no count column, so it starts from 0 at the count: the transfer the
             // day before is left out, and 4 in plus a purchase of 5 make 9. The main branch gets
             // 40 - 2 - 3 - 9 = 26.
             s.stockInventory(d, countTime, {{c, 5, counts({{2, 2}, {3, 3}})}});
             s.branchTransfer(d.addDays(-1), QTime(8, 0), 1, 11, {{c, 3}});
             s.branchTransfer(d.addDays(1), QTime(8, 0), 1, 11, {{c, 4}});
             purchaseFor(s, c, 11, d.addDays(1), QTime(8, 0), 5);
         },
         {{1, {26}}, {2, {2}}, {3, {3}}, {11, {9}}},
         {.qtestoque = 40}},
        {"the main branch may go negative",
         [d](ShopBuilder& s, int c, const StockFixture&) {
             // The counts add up to 110 against a stock of 100, so the main branch is -10.
             s.stockInventory(d, countTime, {{c, 110, counts({{2, 30}, {3, 80}})}});
         },
         {{1, {-10}}, {2, {30}}, {3, {80}}, {11, {0}}},
         {.qtestoque = 100}},
        {"duplicates: one row goes per run, the first remaining is rebuilt",
         [d](ShopBuilder& s, int c, const StockFixture&) {
             // Branch 3 has two rows (999, 998) and branch 2 three (999, 997, 997). After one run,
             // branch 3 has one row rebuilt to 4, and branch 2 has one rebuilt to 1 plus a 997
             // left alone. That 997 still counts against the main branch: 1000 - 4 - 1 - 997 = -2.
             s.branchStock(3, c, 998);
             s.branchStock(2, c, 997);
             s.branchStock(2, c, 997);
             s.stockInventory(d, countTime, {{c, 5, counts({{2, 1}, {3, 4}})}});
         },
         {{1, {1000 - 4 - 1 - 997}}, {2, {1, 997}}, {3, {4}}, {11, {0}}},
         {.qtestoque = 1000}},
        {"not for resale: every row 0, no new rows",
         [](ShopBuilder&, int, const StockFixture&) {},
         {{1, {0}}, {2, {0}}, {11, {0}}},
         {.revenda = u"N"_s},
         {1, 2, 11}},
        {"deleted: other branches untouched, the main branch holds the rest",
         [](ShopBuilder&, int, const StockFixture&) {},
         {{1, {-stale}}, {2, {stale}}},
         {.excluido = u"S"_s, .qtestoque = 0},
         {1, 2}},
        {"no main-branch row: none is written",
         [](ShopBuilder&, int, const StockFixture&) {},
         {{2, {stale}}},
         {.excluido = u"S"_s, .qtestoque = 0},
         {2}},
        {"a row without a branch number stops nothing",
         [](ShopBuilder& s, int c, const StockFixture&) { s.branchStock(QVariant(), c, 5); },
         {{1, {10}}, {2, {0}}, {3, {0}}, {11, {0}}},
         {.qtestoque = 10}},
    };

    // All scenarios share one shop and one run, kept apart only by product code i + 1.
    for (size_t i = 0; i < scenarios.size(); ++i) {
        const int code = int(i) + 1;
        shop.product(code, scenarios[i].product);
        for (int b : scenarios[i].rowsIn)
            shop.branchStock(b, code, stale);
        scenarios[i].build(shop, code, f);
    }
    // A row of product 1 in branch 99, which is not a company, so the run must delete it.
    shop.branchStock(99, 1, 5); // a branch that no longer exists

    RecalcularEstoqueFilial(f.ctx());

    for (size_t i = 0; i < scenarios.size(); ++i) {
        const Rows actual = rowsOf(shop, int(i) + 1);
        EXPECT_EQ(actual, scenarios[i].expected) << scenarios[i].name << "\n  got:  " << describe(actual)
                                                 << "\n  want: " << describe(scenarios[i].expected);
    }
    EXPECT_EQ(shop.rowCount(u"estoquef"_s, u"CodFilial=99"_s), 0) << "rows of unknown branches are deleted";
    EXPECT_EQ(shop.rowCount(u"estoquef"_s, u"CodFilial=5"_s), 0) << "a branch without rows gets none";
    EXPECT_EQ(shop.rowCount(u"estoquef"_s, u"CodProd is null"_s), 0);
    // The last scenario's row with no branch keeps its 5, and that product's other rows are still
    // rebuilt, with the main branch at 10.
    EXPECT_EQ(shop.rowCount(u"estoquef"_s, u"CodFilial is null and qt=5"_s), 1);

    // The next run removes the second duplicate.
    RecalcularEstoqueFilial(f.ctx());
    // Product 7 is the duplicates scenario: its second 997 row in branch 2 goes in this run.
    EXPECT_EQ(shop.branchRows(7, 2).size(), 1);
}

TEST(BranchStock, LogLinesGaugeAndBreaths)
{
    StockFixture f;
    f.shop.company(1, u"x"_s);
    f.shop.company(2, u"y"_s);
    for (int code : {1, 2, 3}) {
        f.shop.product(code);
        f.shop.branchStock(1, code, 0);
        f.shop.branchStock(2, code, 0);
    }
    RecalcularEstoqueFilial(f.ctx());

    // Both log lines are expected with the same time, the fixture clock's now in the context's
    // format.
    const QString now = f.ctx().formats.dateTime(f.services.clock.now());
    EXPECT_EQ(f.services.log.lines(),
              (QStringList{ActivityLog::firstLine(), u" "_s, u"INICIO CONFERENCIA ESTOQUE FILIAIS "_s + now,
                           u"ESTOQUE FILIAIS CONFERIDO "_s + now}));
    EXPECT_FALSE(f.services.gauge.visible);
    // The gauge's maximum is the number of products, 3, and the gauge is hidden again after the
    // run.
    EXPECT_EQ(f.services.gauge.maximum, 3);
    // Two branches and three products give 2 * 3 * 2 + 3 = 15 yields.
    EXPECT_EQ(f.services.yield.count, 2 * 3 * 2 + 3)
        << "twice per product in each branch, once in the main pass";
    EXPECT_TRUE(EstoqueFilialLivre());
}

// A start while a run is under way (here nested in one of its breaths)
// returns at once; an error frees the flag for the next start.
TEST(BranchStock, BusyFlagGuardsNestedStartsAndFreesOnError)
{
    StockFixture f;
    f.shop.company(1, u"x"_s);
    f.shop.product(1, {.qtestoque = 8});
    f.shop.branchStock(1, 1, 0);
    f.shop.branchStock(2, 1, 5);
    f.shop.company(2, u"y"_s);

    int nestedStarts = 0;
    // Each breath starts a nested run while the flag is held, and that run must return before
    // logging, so only one start line appears.
    f.services.yield.onBreath = [&](int) {
        EXPECT_FALSE(EstoqueFilialLivre());
        ++nestedStarts;
        RecalcularEstoqueFilial(f.ctx());
    };
    RecalcularEstoqueFilial(f.ctx());
    EXPECT_GT(nestedStarts, 0);
    EXPECT_EQ(f.services.log.lines().filter(u"INICIO CONFERENCIA ESTOQUE FILIAIS"_s).size(), 1);
    EXPECT_TRUE(EstoqueFilialLivre());

    f.services.yield.onBreath = nullptr;
    // With transfitens renamed, the run fails with DbError after its start line. The flag must
    // still be freed, and no end line is written.
    f.db.execute({u"rename table transfitens to transfitens_old"_s});
    EXPECT_THROW(RecalcularEstoqueFilial(f.ctx()), DbError);
    EXPECT_TRUE(EstoqueFilialLivre());
    EXPECT_TRUE(f.services.log.lines().last().startsWith(u"INICIO CONFERENCIA ESTOQUE FILIAIS"_s));

    f.db.execute({u"rename table transfitens_old to transfitens"_s});
    RecalcularEstoqueFilial(f.ctx());
    EXPECT_TRUE(f.services.log.lines().last().startsWith(u"ESTOQUE FILIAIS CONFERIDO"_s));
    // Branch 2 was never counted and has no transfers, so it goes to 0 and the main branch keeps
    // all 8.
    EXPECT_TRUE(sameQuantity(f.shop.branchRows(1, 1).value(0), 8));
}

// A row the shop changes while the run works (here a transfer posted by
// hand into branch 2 of product 1) keeps the shop's value and is named;
// the next run puts it right from the movements.
TEST(BranchStock, ARowChangedDuringTheRunIsNotOverwritten)
{
    StockFixture f;
    f.shop.company(1, u"x"_s);
    f.shop.company(2, u"y"_s);
    for (int code : {1, 2}) {
        f.shop.product(code, {.qtestoque = 10});
        f.shop.branchStock(1, code, 0);
        f.shop.branchStock(2, code, 0);
        f.shop.branchTransfer(f.day(-1), QTime(9, 0), 1, 2, {{code, 3}});
    }
    // At the first breath, the shop posts 2 more into branch 2 of product 1 and raises that row by
    // hand.
    f.services.yield.onBreath = [&](int breath) {
        if (breath != 1)
            return;
        f.shop.branchTransfer(f.today, QTime(14, 0), 1, 2, {{1, 2}});
        f.db.execute({u"update estoquef set qt=qt+2 where CodProd=1 and CodFilial=2"_s});
    };
    RecalcularEstoqueFilial(f.ctx());
    // The row keeps the shop's 0 + 2, not the run's 3. Product 2, untouched, gets 3 from
    // yesterday's transfer.
    EXPECT_TRUE(sameQuantity(f.shop.branchRows(1, 2).value(0), 2)) << "the shop's own figure";
    EXPECT_TRUE(sameQuantity(f.shop.branchRows(2, 2).value(0), 3));
    EXPECT_TRUE(f.services.log.lines().contains(u"Estoque de filial não gravado em 1 produto(s) alterado(s) "
                                                u"durante a conferência, corrigido(s) na próxima: 1"_s))
        << f.services.log.lines().join(u'\n').toStdString();

    f.services.yield.onBreath = nullptr;
    RecalcularEstoqueFilial(f.ctx());
    // The next run counts both transfers, so branch 2 gets 3 + 2 = 5 and the main branch 10 - 5 =
    // 5.
    EXPECT_TRUE(sameQuantity(f.shop.branchRows(1, 2).value(0), 5));
    EXPECT_TRUE(sameQuantity(f.shop.branchRows(1, 1).value(0), 5));
}
