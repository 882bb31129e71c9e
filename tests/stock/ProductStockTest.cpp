/*
 * Checks RecalcularEstoque, which rebuilds each product's qtestoque from its ledger of sales,
 * purchases, inventories and other movements. The main test gives every scenario its own product
 * code, adds that product's rows through ShopBuilder, runs the job once over the whole shop, then
 * compares each stock and the log line that names kept products. The other tests use the fixture's
 * onBreath hook, called with a breath number as the run proceeds, to sell a unit or drop the job's
 * session mid-run. They also check the log lines, gauge positions and breath count.
 */
#include "stock/ProductStock.h"

#include "StockTestSupport.h"
#include "core/Errors.h"

#include <algorithm>
#include <functional>

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

namespace {

using Build = std::function<void(ShopBuilder&, int code, const StockFixture&)>;

struct Scenario
{
    // Labels a failing check, and is also how the loop at the end finds the empty-count scenario,
    // so renaming that scenario means changing the string there too.
    const char* name;
    Build build;
    // A null QVariant means the stock must stay null, as in "an empty stock is not written".
    QVariant expected;
    ShopBuilder::Product product = {};
};

// Every same-day ordering case depends on 9:00 sorting before the 15:00 count.
const QTime morning(9, 0);
const QTime countTime(15, 0);

// Ten units bought a month ago: the products whose case is one movement
// start from there.
void bought10(ShopBuilder& shop, int code, const StockFixture& f)
{
    shop.purchase({.date = f.day(-30), .time = morning, .items = {{code, 10}}});
}

// Defaults revenda "S" and excluido "N" are the flags under which the scenarios expect the stock
// to be recalculated; other values are tested as zeroing or leaving the stock alone.
ShopBuilder::Product stored(const QVariant& qtestoque, const QString& revenda = u"S"_s,
                            const QString& excluido = u"N"_s)
{
    return {.revenda = revenda, .excluido = excluido, .qtestoque = qtestoque};
}

} // namespace

TEST(ProductStock, LedgerScenarios)
{
    StockFixture f;
    ShopBuilder& shop = f.shop;
    // Customer 9 exists only for the INVENTARIO sale case. Supplier 1 is the known supplier, so
    // the purchase from 77 is left out. The four cfop codes are the ones the invoice scenario
    // uses.
    shop.employee(1);
    shop.customer(1);
    shop.customer(9, u"INVENTARIO"_s);
    shop.supplier(1);
    shop.cfop(5102, u"Venda de mercadoria"_s);
    shop.cfop(5202, u"Devolução de compra para comercialização"_s);
    shop.cfop(1202, u"Devolução de venda de mercadoria"_s);
    shop.cfop(5000, u"Devolução especial"_s);

    const std::vector<Scenario> scenarios{
        {"never counted: the whole history",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             bought10(s, c, f);
             s.sale({.date = f.day(-5), .time = morning, .items = {{c, 3}}, .codcli = 1});
         },
         7},
        {"the inventory overrides the morning sale of its day",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             s.stockInventory(f.day(-2), countTime, {{c, 10}});
             s.sale({.date = f.day(-2), .time = morning, .items = {{c, 2}}, .codcli = 1});
             s.purchase({.date = f.day(-1), .time = morning, .items = {{c, 5}}});
         },
         15},
        {"a sale of the inventory day after the count counts",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             s.stockInventory(f.day(-2), countTime, {{c, 10}});
             s.sale({.date = f.day(-2), .time = QTime(16, 0), .items = {{c, 2}}, .codcli = 1});
         },
         8},
        {"a sale without a time sorts before the count of its day",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             s.stockInventory(f.day(-2), countTime, {{c, 10}});
             s.sale({.date = f.day(-2), .time = QVariant(), .items = {{c, 2}}, .codcli = 1});
         },
         10},
        {"two inventories on the baseline day: the later one wins",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             s.stockInventory(f.day(-2), QTime(10, 0), {{c, 7}});
             s.stockInventory(f.day(-2), QTime(16, 0), {{c, 4}});
             s.sale({.date = f.day(-2), .time = QTime(12, 0), .items = {{c, 1}}, .codcli = 1});
             s.sale({.date = f.day(-2), .time = QTime(17, 0), .items = {{c, 1}}, .codcli = 1});
         },
         3},
        // Ties: rows of one moment in the order of the ledger's sources, then
        // by their own key.
        {"one second: a sale is in the count, a purchase comes on top",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             s.purchase({.date = f.day(-2), .time = countTime, .items = {{c, 2}}});
             s.stockInventory(f.day(-2), countTime, {{c, 10}});
             s.sale({.date = f.day(-2), .time = countTime, .items = {{c, 3}}, .codcli = 1});
         },
         12},
        {"two inventories of one second: the item entered last wins",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             s.stockInventory(f.day(-2), countTime, {{c, 7}});
             s.stockInventory(f.day(-2), countTime, {{c, 4}});
         },
         4},
        {"movements before the latest inventory are left out",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             s.stockInventory(f.day(-20), countTime, {{c, 50}});
             s.sale({.date = f.day(-15), .time = morning, .items = {{c, 5}}, .codcli = 1});
             s.stockInventory(f.day(-10), countTime, {{c, 20}});
             s.purchase({.date = f.day(-5), .time = morning, .items = {{c, 1}}});
         },
         21},
        {"an empty count keeps the stored stock",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             s.stockInventory(f.day(-3), countTime, {{c, QVariant()}});
             s.purchase({.date = f.day(-1), .time = morning, .items = {{c, 5}}});
         },
         1234},
        {"a later count replaces an empty one",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             s.stockInventory(f.day(-3), countTime, {{c, QVariant()}});
             s.stockInventory(f.day(-3), QTime(16, 0), {{c, 8}});
             s.purchase({.date = f.day(-1), .time = morning, .items = {{c, 5}}});
         },
         13},
        {"inventories never applied: the whole history, before 2000 too",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             s.stockInventory(QVariant(), QVariant(), {{c, 99}});
             s.sale({.date = QDate(1999, 6, 1), .time = morning, .items = {{c, 2}}, .codcli = 1});
             s.purchase({.date = f.day(-3), .time = morning, .items = {{c, 10}}});
         },
         8},
        {"never counted: nothing before 2000",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             s.sale({.date = QDate(1999, 6, 1), .time = morning, .items = {{c, 2}}, .codcli = 1});
             s.purchase({.date = f.day(-3), .time = morning, .items = {{c, 10}}});
         },
         10},
        {"an inventory applied after today leaves the stock alone",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             s.stockInventory(f.day(5), countTime, {{c, 1}});
             bought10(s, c, f);
         },
         42.5, stored(42.5)},
        {"no ledger rows: the stock stays", [](ShopBuilder&, int, const StockFixture&) {}, 42.5,
         stored(42.5)},
        {"an empty stock is not written", bought10, QVariant(), stored(QVariant())},
        {"12.5 is written with a point",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             s.purchase({.date = f.day(-3), .time = morning, .items = {{c, 10.25}, {c, 2.25}}});
         },
         12.5},
        {"ten-thousandths add up exactly",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             for (int i = 0; i < 3; ++i)
                 s.purchase({.date = f.day(-3), .time = morning, .items = {{c, 0.0001}}});
             s.sale({.date = f.day(-2), .time = morning, .items = {{c, 0.0002}}, .codcli = 1});
         },
         0.0001},
        {"a movement dated after today is not counted",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             bought10(s, c, f);
             s.sale({.date = f.day(1), .time = morning, .items = {{c, 3}}, .codcli = 1});
         },
         10},
        {"not for resale: zeroed", bought10, 0, stored(9, u"N"_s)},
        {"deleted: zeroed", bought10, 0, stored(9, u"S"_s, u"S"_s)},
        {"empty resale flag: neither zeroed nor recalculated", bought10, 9, stored(9, QString())},
        {"empty deleted flag: neither zeroed nor recalculated", bought10, 9, stored(9, u"S"_s, QString())},
        // Sales.
        {"a sale booked to an employee",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             bought10(s, c, f);
             s.sale({.date = f.day(-3), .time = morning, .items = {{c, 2}}, .codfuncdeb = 1});
         },
         8},
        {"a sale to a customer booked to an employee counts in both branches",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             bought10(s, c, f);
             s.sale({.date = f.day(-3), .time = morning, .items = {{c, 2}}, .codfuncdeb = 1, .codcli = 1});
         },
         6},
        {"a sale to a customer named INVENTARIO is a sale",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             bought10(s, c, f);
             s.sale({.date = f.day(-3), .time = morning, .items = {{c, 2}}, .codcli = 9});
         },
         8},
        {"orders of type O, cancelled, out of statistics or without customer and employee",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             bought10(s, c, f);
             s.sale(
                 {.date = f.day(-3), .time = morning, .items = {{c, 1}}, .codcli = 1, .tipopedido = u"O"_s});
             s.sale(
                 {.date = f.day(-3), .time = morning, .items = {{c, 1}}, .codcli = 1, .dtcancel = f.day(-3)});
             s.sale(
                 {.date = f.day(-3), .time = morning, .items = {{c, 1}}, .codcli = 1, .estatistica = u"N"_s});
             s.sale({.date = f.day(-3), .time = morning, .items = {{c, 1}}});
         },
         10},
        {"a sale whose items add to 0, and an empty quantity",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             bought10(s, c, f);
             s.sale({.date = f.day(-3), .time = morning, .items = {{c, 2}, {c, -2}}, .codcli = 1});
             s.sale({.date = f.day(-3), .time = morning, .items = {{c, QVariant()}}, .codcli = 1});
         },
         10},
        // The other sources.
        {"production, signed",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             bought10(s, c, f);
             s.production(f.day(-3), morning, {{c, 4}});
             s.production(f.day(-2), morning, {{c, -1}});
         },
         13},
        {"goods transferred in and out",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             bought10(s, c, f);
             s.goodsTransfer(u"E"_s, f.day(-3), morning, {{c, 6}});
             s.goodsTransfer(u"S"_s, f.day(-2), morning, {{c, 1}});
         },
         15},
        {"returns to a supplier and from customers; other operations are no movement",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             bought10(s, c, f);
             s.invoice({.date = f.day(-3), .time = morning, .items = {{c, 2}}, .cfop = 5202});
             s.invoice({.date = f.day(-3), .time = morning, .items = {{c, 1}}, .cfop = 1202});
             s.invoice({.date = f.day(-3), .time = morning, .items = {{c, 4}}, .cfop = 5102});
             s.invoice({.date = f.day(-3), .time = morning, .items = {{c, 4}}, .cfop = 5000});
             s.invoice({.date = f.day(-3),
                        .time = morning,
                        .items = {{c, 4}},
                        .cfop = 5202,
                        .dtcancel = f.day(-2)});
         },
         9},
        {"cancelled order items come back",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             bought10(s, c, f);
             s.cancelledItem(c, 1, f.day(-3), morning);
         },
         11},
        {"purchases count only posted, of a kind ending in B, from a known supplier",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             bought10(s, c, f);
             s.purchase({.date = f.day(-3), .time = morning, .items = {{c, 4}}, .posted = false});
             s.purchase({.date = f.day(-3), .time = morning, .items = {{c, 4}}, .tipo = u"1A"_s});
             s.purchase({.date = f.day(-3), .time = morning, .items = {{c, 4}}, .codfornec = 77});
             s.purchase({.date = f.day(-3), .time = morning, .items = {{c, 4}}, .tipo = u"AB"_s});
         },
         14},
        {"exchanges, with and without a customer",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             bought10(s, c, f);
             s.exchange(f.day(-3), morning, {{c, 2}}, 1);
             s.exchange(f.day(-2), morning, {{c, 3}}, QVariant());
         },
         15},
        {"raw-material moves of every kind with their stored sign",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             bought10(s, c, f);
             s.rawMaterial(c, -2, u"AV"_s, f.day(-3));
             s.rawMaterial(c, 1, u"RA"_s, f.day(-2));
         },
         9},
    };

    for (size_t i = 0; i < scenarios.size(); ++i) {
        // Codes start at 1, so the scenario at index i owns product i + 1; the log check below
        // depends on this numbering.
        const int code = int(i) + 1;
        ShopBuilder::Product product = scenarios[i].product;
        // Scenarios that leave the stock at 0 start from 1234 instead, so an untouched 1234 after
        // the run shows the product was not written.
        if (product.qtestoque == QVariant(0))
            product.qtestoque = 1234; // a stale stock the run must replace
        shop.product(code, product);
        scenarios[i].build(shop, code, f);
    }

    // A single run covers every scenario's product, so scenarios must not share rows or codes.
    RecalcularEstoque(f.ctx());

    for (size_t i = 0; i < scenarios.size(); ++i)
        EXPECT_TRUE(sameQuantity(shop.stock(int(i) + 1), scenarios[i].expected)) << scenarios[i].name;
    // The product whose count is empty is named, and only it.
    const auto empty = std::find_if(scenarios.begin(), scenarios.end(), [](const Scenario& s) {
        return std::string(s.name) == "an empty count keeps the stored stock";
    });
    const QString named = u"Estoque mantido em 1 produto(s) com a contagem vazia no último inventário: "_s +
                          QString::number(empty - scenarios.begin() + 1);
    EXPECT_TRUE(f.services.log.lines().contains(named)) << f.services.log.lines().join(u'\n').toStdString();
}

// A sale made while the run works out the stock is never overwritten with
// the figure from before it: that product keeps the stock the sale left and
// is named, and the next run, which sees the sale, puts it right.
TEST(ProductStock, ASaleDuringTheRunIsNotOverwritten)
{
    StockFixture f;
    f.shop.supplier(1);
    f.shop.customer(1);
    for (int code : {1, 2, 3}) {
        // Stored 50 and bought 7, so 7 marks a product the run settled and 50 one it never
        // reached.
        f.shop.product(code, stored(50));
        f.shop.purchase({.date = f.day(-3), .time = morning, .items = {{code, 7}}});
    }
    // After the movements were read, while the first product is settled:
    // the cashier sells one unit of product 2 as the shop's programs do.
    f.services.yield.onBreath = [&](int breath) {
        // Only the first breath sells, after the movements were read, so the run's figure for
        // product 2 (7) is already out of date.
        if (breath != 1)
            return;
        f.shop.sale({.date = f.today, .time = QTime(14, 6), .items = {{2, 1}}, .codcli = 1});
        // The sale row alone does not change the stored stock; the direct decrement takes product
        // 2 from 50 to 49, which the run must not overwrite.
        f.db.execute({u"update cadprod set qtestoque=qtestoque-1 where codprod=2"_s});
    };

    RecalcularEstoque(f.ctx());
    EXPECT_EQ(f.shop.stock(1).toDouble(), 7);
    EXPECT_EQ(f.shop.stock(2).toDouble(), 49); // the sale's own figure, not 7
    EXPECT_EQ(f.shop.stock(3).toDouble(), 7);
    EXPECT_TRUE(f.services.log.lines().contains(
        u"Estoque não gravado em 1 produto(s) alterado(s) durante a conferência, corrigido(s) na próxima: 2"_s))
        << f.services.log.lines().join(u'\n').toStdString();
    // Skipping product 2 does not end the run early: the end line is still written last.
    EXPECT_TRUE(f.services.log.lines().last().startsWith(u"ESTOQUE CONFERIDO "_s));

    // Without the hook the second run sees the sale and writes 7 - 1 = 6.
    f.services.yield.onBreath = nullptr;
    RecalcularEstoque(f.ctx());
    EXPECT_EQ(f.shop.stock(2).toDouble(), 6);
}

TEST(ProductStock, LogLinesGaugeAndBreaths)
{
    StockFixture f;
    f.shop.supplier(1);
    f.shop.product(1);
    f.shop.product(2);
    // Product 3 has revenda "N"; the gauge still runs only from 0 to 2 and the run breathes twice.
    f.shop.product(3, {.revenda = u"N"_s});
    RecalcularEstoque(f.ctx());

    // The exact list also means no product is named. Both lines are stamped with clock.now() read
    // after the run, so the fixture's clock must return the same time at start and end.
    const QStringList expected{ActivityLog::firstLine(), u" "_s,
                               u"INICIO CONFERENCIA ESTOQUE "_s +
                                   f.ctx().formats.dateTime(f.services.clock.now()),
                               u"ESTOQUE CONFERIDO "_s + f.ctx().formats.dateTime(f.services.clock.now())};
    EXPECT_EQ(f.services.log.lines(), expected);
    EXPECT_TRUE(f.services.log.lines().at(2).contains(f.today.toString(u"dd/MM/yyyy"_s)));
    EXPECT_EQ(f.services.gauge.minimum, 0);
    EXPECT_EQ(f.services.gauge.maximum, 2);
    EXPECT_EQ(f.services.gauge.positions, (QList<int>{1, 2}));
    EXPECT_EQ(f.services.yield.count, 2);
}

// A failing statement ends the run where it happens: products done keep
// their new stock, the others their old one, and no end line is written.
TEST(ProductStock, ErrorEndsTheRunWhereItHappens)
{
    StockFixture f;
    f.shop.supplier(1);
    for (int code : {1, 2}) {
        f.shop.product(code, stored(50));
        f.shop.purchase({.date = f.day(-3), .time = morning, .items = {{code, 7}}});
    }
    // The job's own session is lost while it folds the second product,
    // after the first product's chunk was written.
    f.services.yield.onBreath = [&](int breath) {
        // At breath 2 the first product's chunk has been written, so it keeps 7 while the second
        // keeps its old 50.
        if (breath == 2)
            f.killJobSession();
    };

    EXPECT_THROW(RecalcularEstoque(f.ctx()), DbError);
    EXPECT_EQ(f.shop.stock(1).toDouble(), 7);
    EXPECT_EQ(f.shop.stock(2).toDouble(), 50);
    EXPECT_EQ(f.services.yield.count, 2);
    // The run throws before its end line, so the start line stays the last.
    EXPECT_TRUE(f.services.log.lines().last().startsWith(u"INICIO CONFERENCIA ESTOQUE "_s));
}
