#include "stock/StockRun.h"

#include "StockTestSupport.h"
#include "core/Errors.h"

#include <QRegularExpression>

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

namespace {

// Which recalculations ran to their end, from the activity log.
struct Ran
{
    bool stock;
    bool quota;
    bool branches;
    bool branchesStarted;
};

Ran ranFrom(const QStringList& log)
{
    auto has = [&](const QString& pattern) { return !log.filter(QRegularExpression(pattern)).isEmpty(); };
    // The end line of the product stock is followed by the date itself.
    return {has(u"^ESTOQUE CONFERIDO \\d\\d/"_s), has(u"^ESTOQUE CONFERIDO 2 "_s),
            has(u"^ESTOQUE FILIAIS CONFERIDO "_s), has(u"^INICIO CONFERENCIA ESTOQUE FILIAIS "_s)};
}

// A shop of one product with a stale stock, quota and main-branch row.
struct RunFixture : StockFixture
{
    RunFixture()
    {
        shop.supplier(1);
        shop.product(1, {.qtestoque = 99, .quota = 99});
        shop.purchase({.date = day(-2), .time = QTime(9, 0), .items = {{1, 6}}, .tipo = u"1AB"_s});
        shop.branchStock(1, 1, 99);
    }
    void run() { runStock(ctx()); }
};

} // namespace

TEST(StockRun, FiveRegistryNumbersSkipTheBranchStock)
{
    for (const QString& cnpj : {u"24.615.908/0001-53"_s, u"24.615.908/0002-34"_s, u"51.046.372/0001-90"_s,
                                u"51.046.372/0002-71"_s, u"00.000.000/0000-00"_s})
        EXPECT_TRUE(skipsBranchStock(cnpj)) << cnpj.toStdString();
    for (const QString& cnpj : {u"24615908000153"_s, u"00000000000000"_s, u"24.615.908/0001-53 "_s, QString(),
                                u"12.345.678/0001-00"_s})
        EXPECT_FALSE(skipsBranchStock(cnpj)) << cnpj.toStdString();
}

TEST(StockRun, RunsTheThreeRecalculationsUnlessTheCompanyIsListed)
{
    {
        RunFixture f;
        f.shop.company(1, u"00.000.000/0000-00"_s);
        f.run();
        const Ran ran = ranFrom(f.services.log.lines());
        EXPECT_TRUE(ran.stock && ran.quota);
        EXPECT_FALSE(ran.branchesStarted);
        EXPECT_TRUE(sameQuantity(f.shop.stock(1), 6));
        EXPECT_TRUE(sameQuantity(f.shop.quota(1), 6));
        EXPECT_TRUE(sameQuantity(f.shop.branchRows(1, 1).value(0), 99)) << "estoquef untouched";
    }
    {
        RunFixture f;
        f.shop.company(1, u"00000000000000"_s); // the same number, digits only
        f.run();
        EXPECT_TRUE(ranFrom(f.services.log.lines()).branches);
        EXPECT_TRUE(sameQuantity(f.shop.branchRows(1, 1).value(0), 6))
            << "the new stock reaches the main branch";
    }
}

TEST(StockRun, AnErrorInOneRecalculationDoesNotStopTheNext)
{
    // Tables only the product stock reads: one read beside the others, one
    // on the orders' own thread.
    for (const QString& stockTable : {u"troca"_s, u"pedidoitens"_s}) {
        SCOPED_TRACE(stockTable.toStdString());
        RunFixture f;
        f.shop.company(1, u"12.345.678/0001-00"_s);
        f.db.execute({u"drop table "_s + stockTable});
        f.db.execute({u"drop table inventario"_s}); // only the quota reads it
        f.run();

        const QStringList& log = f.services.log.lines();
        EXPECT_EQ(log.filter(u"INICIO CONFERENCIA ESTOQUE "_s).size(), 3);
        // The scan the three jobs share stops at the first missing table;
        // one line says so, and each job reads its own tables again. Each
        // ignored error leaves its job's name and the server's text, right
        // after the job's start line (the product stock's after that line).
        const qsizetype stockStart = log.indexOf(QRegularExpression(u"INICIO CONFERENCIA ESTOQUE \\d.*"_s));
        const qsizetype quotaStart = log.indexOf(QRegularExpression(u"INICIO CONFERENCIA ESTOQUE 2 .*"_s));
        ASSERT_GT(stockStart, 0);
        ASSERT_GT(quotaStart, 0);
        EXPECT_TRUE(log.value(stockStart + 1).startsWith(u"Leitura conjunta das movimentações interrompida ("_s))
            << log.value(stockStart + 1).toStdString();
        const QString stockError = log.value(stockStart + 2);
        EXPECT_TRUE(stockError.startsWith(u"Erro em RecalcularEstoque: "_s)) << stockError.toStdString();
        EXPECT_TRUE(stockError.contains(stockTable, Qt::CaseInsensitive)) << stockError.toStdString();
        const QString quotaError = log.value(quotaStart + 1);
        EXPECT_TRUE(quotaError.startsWith(u"Erro em RecalcularEstoque2: "_s)) << quotaError.toStdString();
        EXPECT_TRUE(quotaError.contains(u"inventario"_s, Qt::CaseInsensitive)) << quotaError.toStdString();
        EXPECT_EQ(log.filter(u"Erro em "_s).size(), 2);
        EXPECT_EQ(log.filter(u"CONFERIDO"_s), QStringList{u"ESTOQUE FILIAIS CONFERIDO "_s +
                                                          f.ctx().formats.dateTime(f.services.clock.now())});
        EXPECT_GT(f.services.yield.count, 0);
    }
}

// Reading the company row is not guarded: its error goes up to the caller.
TEST(StockRun, CompanyReadErrorGoesUpAfterTheFirstTwo)
{
    RunFixture f;
    f.db.execute({u"drop table cadempresa"_s});
    EXPECT_THROW(f.run(), DbError);
    const Ran ran = ranFrom(f.services.log.lines());
    EXPECT_TRUE(ran.stock && ran.quota);
    EXPECT_FALSE(ran.branchesStarted);
}

TEST(StockRun, ButtonsRunOneRecalculation)
{
    RunFixture f;
    f.shop.company(1, u"12.345.678/0001-00"_s);
    recalculateQuota(f.ctx());
    recalculateBranchStock(f.ctx());
    Ran ran = ranFrom(f.services.log.lines());
    EXPECT_FALSE(ran.stock);
    EXPECT_TRUE(ran.quota && ran.branches);
    EXPECT_TRUE(sameQuantity(f.shop.stock(1), 99));

    f.db.execute({u"drop table inventario"_s});
    f.db.execute({u"drop table transfitens"_s});
    EXPECT_THROW(recalculateQuota(f.ctx()), DbError) << "ESTATÍSTICAS shows its error";
    EXPECT_NO_THROW(recalculateBranchStock(f.ctx())) << "ESTOQ. FILIAIS swallows it";
}
