/*
 * Gives each quota scenario its own product code in one shared database, lets it add its
 * documents, then runs RecalcularEstoque2 once and compares every stored quota. The later tests
 * use the same fixture to check the activity log lines, the gauge and yield counts, that the
 * period end comes from the job clock, that an error before writing leaves the stored quotas
 * unchanged, and that a run nested in another's yield does not disturb the outer run.
 */
#include "stock/StockQuota.h"

#include "StockTestSupport.h"
#include "core/Errors.h"

#include <functional>

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

namespace {

using Build = std::function<void(ShopBuilder&, int code, const StockFixture&)>;

// name labels a failing scenario; build adds that scenario's documents for its product code;
// expected is the quota wanted after the run, where a null value means the quota stays empty;
// product holds the row's own fields.
struct Scenario
{
    const char* name;
    Build build;
    QVariant expected;
    ShopBuilder::Product product = {};
};

const QTime morning(9, 0);
const QTime countTime(14, 0);

// Purchases and sales of the quota are documents whose kind contains an A.
void bought(ShopBuilder& shop, int code, const QDate& date, const QVariant& qt,
            const QVariant& time = morning)
{
    // A kind of "1A" contains an A, so the quota counts this purchase.
    shop.purchase({.date = date, .time = time, .items = {{code, qt}}, .tipo = u"1A"_s});
}

void sold(ShopBuilder& shop, int code, const QDate& date, const QVariant& qt, const QVariant& time = morning)
{
    // An invoice with the builder's default fields passes every sales filter, so it lowers the
    // quota.
    shop.invoice({.date = date, .time = time, .items = {{code, qt}}});
}

// Supplier 1 and customer 1 are the known parties that the filters require; the scenarios use 77
// as a party that is not set up.
void setUpPeople(ShopBuilder& shop)
{
    shop.supplier(1);
    shop.customer(1);
}

} // namespace

TEST(StockQuota, QuotaScenarios)
{
    StockFixture f;
    setUpPeople(f.shop);

    const std::vector<Scenario> scenarios{
        {"never counted: the whole history up to today",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             // 5 bought less 2 sold gives 3, since with no inventory the whole history up to today
             // counts.
             bought(s, c, f.day(-400), 5);
             sold(s, c, f.day(-10), 2);
         },
         3},
        {"counted at 23:59:59: the period starts the next day",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             s.quotaInventory(f.day(-5), true, {{c, 10, QTime(23, 59, 59)}});
             // This purchase has the count's own time on the count's day, yet the expected 13 is
             // only 10 + 3, so it is left out.
             bought(s, c, f.day(-5), 5, QTime(23, 59, 59));
             bought(s, c, f.day(-4), 3);
         },
         13},
        {"counted at 14:00: purchases of that day before the count are in it",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             s.quotaInventory(f.day(-5), true, {{c, 10, countTime}});
             // At 13:00 this purchase is already inside the count of 10. Only the 15:00 purchase
             // of 3 and the sale of 2 move it: 10 + 3 - 2 = 11.
             bought(s, c, f.day(-5), 5, QTime(13, 0));
             bought(s, c, f.day(-5), 3, QTime(15, 0));
             sold(s, c, f.day(-4), 2);
         },
         11},
        {"counted at 14:00: a purchase at 14:00 counts",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             s.quotaInventory(f.day(-5), true, {{c, 10, countTime}});
             // 10 + 5 = 15: a purchase at exactly the count time is added on top.
             bought(s, c, f.day(-5), 5, countTime);
         },
         15},
        {"counted at 14:00: sales of that day before the count are in it",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             s.quotaInventory(f.day(-5), true, {{c, 10, countTime}});
             // The 13:00 sale is inside the count; only the 15:00 sale is taken off: 10 - 1 = 9.
             sold(s, c, f.day(-5), 2, QTime(13, 0));
             sold(s, c, f.day(-5), 1, QTime(15, 0));
         },
         9},
        {"several lines of one inventory add up",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             // Two lines of the same product in one inventory are summed: 4 + 6 = 10.
             s.quotaInventory(f.day(-5), true, {{c, 4, countTime}, {c, 6, countTime}});
         },
         10},
        {"lines of one inventory counted at different times: the earliest is the count time",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             // Entered in the other order: the shop's items carry no key to tell which came first.
             s.quotaInventory(f.day(-5), true, {{c, 6, QTime(15, 0)}, {c, 4, QTime(11, 0)}});
             // Counted from the earliest line's 11:00: 4 + 6 = 10, plus only the 12:00 purchase of
             // 3, gives 13.
             bought(s, c, f.day(-5), 5, QTime(10, 0)); // before both counts: in the count
             bought(s, c, f.day(-5), 3, QTime(12, 0)); // after the first count: added
         },
         13},
        {"an inventory not applied is no baseline",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             // The 50 is ignored because this inventory is not applied, so only the purchase of 5
             // counts.
             s.quotaInventory(f.day(-5), false, {{c, 50, countTime}});
             bought(s, c, f.day(-20), 5);
         },
         5},
        {"the latest applied inventory is the baseline",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             // The count of 20 on day -10 replaces everything before it, including the purchase on
             // day -15: 20 + 1 = 21.
             s.quotaInventory(f.day(-20), true, {{c, 50, countTime}});
             bought(s, c, f.day(-15), 5);
             s.quotaInventory(f.day(-10), true, {{c, 20, countTime}});
             bought(s, c, f.day(-5), 1);
         },
         21},
        {"two applied inventories of one day: the lower inventory code is the baseline",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             s.quotaInventory(f.day(-5), true, {{c, 10, countTime}});
             s.quotaInventory(f.day(-5), true, {{c, 20, QTime(8, 0)}});
             // The expected 10 is the first inventory's count with this 13:00 purchase left out,
             // which falls before that inventory's 14:00 count time.
             bought(s, c, f.day(-5), 5, QTime(13, 0)); // before the baseline's count time
         },
         10},
        {"sales invoices: only valid, not denied, not final use, to a known customer",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             // 10 bought less the one valid invoice of 2 gives 8. Each of the other seven invoices
             // changes a single field and is left out.
             bought(s, c, f.day(-30), 10);
             const QDate d = f.day(-3);
             s.invoice({.date = d, .time = morning, .items = {{c, 2}}});
             s.invoice({.date = d, .time = morning, .items = {{c, 1}}, .finalOperacao = u"1"_s});
             s.invoice({.date = d, .time = morning, .items = {{c, 1}}, .finalOperacao = QVariant()});
             s.invoice({.date = d, .time = morning, .items = {{c, 1}}, .denegada = u"S"_s});
             s.invoice({.date = d, .time = morning, .items = {{c, 1}}, .dtcancel = d});
             s.invoice({.date = d, .time = morning, .items = {{c, 1}}, .itemCancelled = d});
             s.invoice({.date = d, .time = morning, .items = {{c, 1}}, .codcli = 77});
             s.invoice({.date = d, .time = morning, .items = {{c, 1}}, .tipo = u"1"_s});
         },
         8},
        {"entry invoices issued add, with the same filters",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             const QDate d = f.day(-3);
             const QString in = u"ENTRADA"_s;
             // Only this plain entry invoice of 3 counts; the six after it change one field each,
             // as in the sales scenario.
             s.invoice({.date = d, .time = morning, .items = {{c, 3}}, .entSai = in});
             s.invoice(
                 {.date = d, .time = morning, .items = {{c, 1}}, .entSai = in, .finalOperacao = u"1"_s});
             s.invoice(
                 {.date = d, .time = morning, .items = {{c, 1}}, .entSai = in, .finalOperacao = QVariant()});
             s.invoice({.date = d, .time = morning, .items = {{c, 1}}, .entSai = in, .denegada = u"S"_s});
             s.invoice({.date = d, .time = morning, .items = {{c, 1}}, .entSai = in, .dtcancel = d});
             s.invoice({.date = d, .time = morning, .items = {{c, 1}}, .entSai = in, .itemCancelled = d});
             s.invoice({.date = d, .time = morning, .items = {{c, 1}}, .entSai = in, .codcli = 77});
         },
         3},
        {"purchases: a kind with an A from a known supplier, posted or not",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             const QDate d = f.day(-3);
             // The unposted 1A purchase of 4 counts. 1B has no A, and supplier 77 is unknown.
             s.purchase({.date = d, .time = morning, .items = {{c, 4}}, .tipo = u"1A"_s, .posted = false});
             s.purchase({.date = d, .time = morning, .items = {{c, 5}}, .tipo = u"1B"_s});
             s.purchase({.date = d, .time = morning, .items = {{c, 6}}, .tipo = u"1A"_s, .codfornec = 77});
         },
         4},
        {"production in and out",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             // Production adds with its sign: 4 - 1 = 3.
             s.production(f.day(-3), morning, {{c, 4}});
             s.production(f.day(-2), morning, {{c, -1}});
         },
         3},
        {"raw materials: only negative moves of the kinds RA and MA",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             // Only the two negative moves count, -2 + -1 = -3. The positive RA move and the AV
             // kind are left out.
             s.rawMaterial(c, -2, u"RA"_s, f.day(-3));
             s.rawMaterial(c, -1, u"MA"_s, f.day(-3));
             s.rawMaterial(c, 4, u"RA"_s, f.day(-3));
             s.rawMaterial(c, -5, u"AV"_s, f.day(-3));
         },
         -3},
        {"documents dated after today are not counted",
         [](ShopBuilder& s, int c, const StockFixture& f) {
             bought(s, c, f.day(-1), 5);
             // Dated tomorrow, so it is past the period's end.
             bought(s, c, f.day(1), 7);
         },
         5},
        {"an empty quota is not written",
         [](ShopBuilder& s, int c, const StockFixture& f) { bought(s, c, f.day(-1), 5); },
         QVariant(),
         {.quota = QVariant()}},
        {"not for resale: untouched",
         [](ShopBuilder& s, int c, const StockFixture& f) { bought(s, c, f.day(-1), 5); },
         7,
         {.revenda = u"N"_s, .quota = 7}},
        {"deleted: untouched",
         [](ShopBuilder& s, int c, const StockFixture& f) { bought(s, c, f.day(-1), 5); },
         7,
         {.excluido = u"S"_s, .quota = 7}},
    };

    for (size_t i = 0; i < scenarios.size(); ++i) {
        // Codes start at 1, so each scenario owns exactly one product.
        const int code = int(i) + 1;
        ShopBuilder::Product product = scenarios[i].product;
        // A default quota of 0 is replaced by 1234 so that a product the run fails to write shows
        // up as wrong. Null and 7 are kept because those scenarios expect them unchanged.
        if (product.quota == QVariant(0))
            product.quota = 1234; // a stale quota the run must replace
        f.shop.product(code, product);
        scenarios[i].build(f.shop, code, f);
    }

    // One run covers every scenario's product at once.
    RecalcularEstoque2(f.ctx());

    // sameQuantity matches both-null or equal to the ten-thousandth.
    for (size_t i = 0; i < scenarios.size(); ++i)
        EXPECT_TRUE(sameQuantity(f.shop.quota(int(i) + 1), scenarios[i].expected)) << scenarios[i].name;
}

TEST(StockQuota, LogLinesGaugeAndBreaths)
{
    StockFixture f;
    for (int code : {1, 2, 3})
        f.shop.product(code);
    RecalcularEstoque2(f.ctx());

    // now comes from the fake clock, formatted by the job's regional formats, so it matches the
    // start and end lines exactly.
    const QString now = f.ctx().formats.dateTime(f.services.clock.now());
    EXPECT_EQ(f.services.log.lines(),
              (QStringList{ActivityLog::firstLine(), u" "_s, u"INICIO CONFERENCIA ESTOQUE 2 "_s + now,
                           u"ESTOQUE CONFERIDO 2 "_s + now}));
    EXPECT_TRUE(f.services.gauge.visible);
    EXPECT_EQ(f.services.gauge.minimum, 1);
    EXPECT_EQ(f.services.gauge.maximum, 3);
    EXPECT_EQ(f.services.gauge.positions, (QList<int>{1, 2, 3}));
    // Nine breaths: three products times the three passes.
    EXPECT_EQ(f.services.yield.count, 9) << "once per product in each of the three passes";
}

// The end of the period is the computer's date, not the server's.
TEST(StockQuota, PeriodEndsOnTheComputersDate)
{
    StockFixture f;
    setUpPeople(f.shop);
    f.shop.product(1);
    bought(f.shop, 1, f.day(-3), 5);
    bought(f.shop, 1, f.day(-1), 2);
    // With the clock set to day -2, the day -1 purchase of 2 falls after the period's end, leaving
    // 5.
    f.services.clock.set(QDateTime(f.day(-2), QTime(23, 0)));
    RecalcularEstoque2(f.ctx());
    EXPECT_TRUE(sameQuantity(f.shop.quota(1), 5));
}

// Nothing is written before the write pass: an error while the totals are
// computed leaves every stored quota as it was.
TEST(StockQuota, ErrorBeforeTheWritePassWritesNothing)
{
    StockFixture f;
    setUpPeople(f.shop);
    for (int code : {1, 2}) {
        f.shop.product(code, {.quota = 50});
        bought(f.shop, code, f.day(-3), 5);
    }
    // The filling pass breathes twice; the third breath follows the first
    // product's quota. The job's session is lost there.
    f.services.yield.onBreath = [&](int n) {
        if (n == 3)
            f.killJobSession();
    };
    EXPECT_THROW(RecalcularEstoque2(f.ctx()), DbError);
    EXPECT_TRUE(sameQuantity(f.shop.quota(1), 50));
    EXPECT_TRUE(sameQuantity(f.shop.quota(2), 50));
    // A run that fails writes no end line.
    EXPECT_FALSE(f.services.log.lines().last().startsWith(u"ESTOQUE CONFERIDO 2"_s));
}

// A run started while another yields (a click on "ESTATÍSTICAS" during the
// stock run) keeps its own table: the outer run still writes the right
// quotas afterwards.
TEST(StockQuota, NestedRunKeepsItsOwnTable)
{
    // Quotas are expected to be 5, 10 and 15, so a mix-up between products would show.
    StockFixture f;
    setUpPeople(f.shop);
    for (int code : {1, 2, 3}) {
        f.shop.product(code);
        bought(f.shop, code, f.day(-3), 5 * code);
    }
    bool nested = false;
    // The nested flag lets the inner run, which breathes too, start no further runs.
    f.services.yield.onBreath = [&](int n) {
        // In the totals pass, after the first product.
        if (n == 4 && !nested) {
            nested = true;
            RecalcularEstoque2(f.ctx());
        }
    };
    RecalcularEstoque2(f.ctx());
    ASSERT_TRUE(nested);
    for (int code : {1, 2, 3})
        EXPECT_TRUE(sameQuantity(f.shop.quota(code), 5 * code)) << code;
    // One end line comes from the nested run and one from the outer run.
    EXPECT_EQ(f.services.log.lines().filter(u"ESTOQUE CONFERIDO 2"_s).size(), 2);
}
