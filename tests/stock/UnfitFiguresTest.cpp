// A product whose figure its column cannot hold: every other product is
// written, the product keeps its old value, and the job ends with one error
// that names it (so the log has its start line and no end line).
#include "StockTestSupport.h"
#include "core/Errors.h"
#include "stock/BranchStock.h"
#include "stock/ProductStock.h"
#include "stock/StockQuota.h"

#include <functional>

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int huge = 4;
const double tooMuch = 99999999999; // three of them overflow DECIMAL(15,4)

// Products 1 to 6 with stale figures; each gets 7 in, product 4 three times
// 99,999,999,999 more (sold for the stock, bought for the quota,
// transferred into branch 2).
struct OverflowShop : StockFixture
{
    OverflowShop()
    {
        shop.supplier(1);
        shop.customer(1);
        shop.company(1, u"x"_s);
        shop.company(2, u"y"_s);
        for (int code = 1; code <= 6; ++code) {
            shop.product(code, {.qtestoque = 50, .quota = 50});
            shop.branchStock(1, code, 50);
            shop.branchStock(2, code, 50);
            shop.purchase({.date = day(-3), .time = QTime(9, 0), .items = {{code, 7}}, .tipo = u"1AB"_s});
            shop.branchTransfer(day(-3), QTime(9, 0), 1, 2, {{code, 7}});
        }
        for (int i = 0; i < 3; ++i) {
            shop.sale({.date = day(-2), .time = QTime(9, 0), .items = {{huge, tooMuch}}, .codcli = 1});
            shop.purchase(
                {.date = day(-2), .time = QTime(9, 0), .items = {{huge, tooMuch}}, .tipo = u"1A"_s});
            shop.branchTransfer(day(-2), QTime(9, 0), 1, 2, {{huge, tooMuch}});
        }
    }
};

struct Case
{
    const char* job;
    std::function<void(JobContext&)> run;
    QString startLine;
    QString named;
    // The value of each product after the run.
    std::function<QVariant(OverflowShop&, int code)> value;
    double written;
};

} // namespace

TEST(UnfitFigures, EveryOtherProductIsWrittenAndOneErrorNamesTheProduct)
{
    const std::vector<Case> cases{
        {"product stock", RecalcularEstoque, u"INICIO CONFERENCIA ESTOQUE "_s,
         u"cadprod.qtestoque, valor anterior mantido: produto 4"_s,
         [](OverflowShop& s, int code) { return s.shop.stock(code); }, 7},
        {"stock quota", RecalcularEstoque2, u"INICIO CONFERENCIA ESTOQUE 2 "_s,
         u"cadprod.quota, valor anterior mantido: produto 4"_s,
         [](OverflowShop& s, int code) { return s.shop.quota(code); }, 7},
        {"branch stock", RecalcularEstoqueFilial, u"INICIO CONFERENCIA ESTOQUE FILIAIS "_s,
         u"estoquef.qt, valor anterior mantido: produto 4 filial 2"_s,
         [](OverflowShop& s, int code) { return s.shop.branchRows(code, 2).value(0); }, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job);
        OverflowShop f;
        try {
            c.run(f.ctx());
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_TRUE(error.message().startsWith(u"Quantidade fora do intervalo de "_s + c.named))
                << error.message().toStdString();
            EXPECT_FALSE(error.message().contains(u"produto 1"_s)) << error.message().toStdString();
        }
        for (int code = 1; code <= 6; ++code) {
            EXPECT_TRUE(sameQuantity(c.value(f, code), code == huge ? 50 : c.written)) << "product " << code;
        }
        EXPECT_TRUE(f.services.log.lines().last().startsWith(c.startLine)) << "no end line";
    }
}

// The main branch pass too: a product's stock less what the other branches
// hold may not fit either. Its row keeps what the run's first pass gave it
// (the product's stock), as a failed step of the per-product form leaves it.
TEST(UnfitFigures, MainBranchRowKeepsItsValue)
{
    StockFixture f;
    f.shop.company(1, u"x"_s);
    f.shop.company(2, u"y"_s);
    f.shop.product(1, {.qtestoque = -99999999999.0});
    f.shop.product(2, {.qtestoque = 10});
    for (int code : {1, 2}) {
        f.shop.branchStock(1, code, 5);
        f.shop.branchStock(2, code, 0);
        f.shop.branchTransfer(f.day(-1), QTime(9, 0), 1, 2, {{code, 3}});
    }
    try {
        RecalcularEstoqueFilial(f.ctx());
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_TRUE(error.message().endsWith(u"valor anterior mantido: produto 1 filial 1"_s))
            << error.message().toStdString();
    }
    EXPECT_TRUE(sameQuantity(f.shop.branchRows(1, 1).value(0), -99999999999.0));
    EXPECT_TRUE(sameQuantity(f.shop.branchRows(2, 1).value(0), 7));
    EXPECT_TRUE(sameQuantity(f.shop.branchRows(1, 2).value(0), 3));
}
