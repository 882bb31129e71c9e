// The set-based stock jobs against their per-product form, on twin copies of
// one generated shop: every product's stock, quota and branch rows, the log
// lines and the gauge must come out the same.
#include "ShopReference.h"
#include "StockTestSupport.h"
#include "helpers/GeneratedShop.h"
#include "reference/PerProductStock.h"
#include "stock/BranchStock.h"
#include "stock/ProductStock.h"
#include "stock/StockQuota.h"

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
        rows.append(all.value(i, 0).toString() + u' ' + all.value(i, 1).toString() + u' ' +
                    all.value(i, 2).toString());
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
// exists, rows without a branch, an inventory not yet applied): branches 0
// and 11 with no count column, empty quantities, transfers in fractions and
// rows three times over with different quantities.
void roughen(Shop& shop)
{
    shop.db.execute({u"insert into cadempresa (codempresa) values (11), (0)"_s});
    shop.db.execute({u"insert into estoquef (CodFilial, CodProd, qt) select 11, codprod, 1 from cadprod"_s,
                     u" where codprod % 7 = 0"_s});
    shop.db.execute({u"insert into estoquef (CodFilial, CodProd, qt) select 0, codprod, 1 from cadprod"_s,
                     u" where codprod % 11 = 0"_s});
    shop.db.execute(
        {u"update transfitens set codfilialdestino=11 where (codtransferencia + codprod) % 9 = 0"_s});
    shop.db.execute(
        {u"update transfitens set codfilialorigem=0 where (codtransferencia + codprod) % 10 = 0"_s});
    shop.db.execute({u"update nfentradas set CodFilial=11 where numtransent % 8 = 0"_s});
    shop.db.execute({u"update transfitens set qt=qt/3 where (codtransferencia + codprod) % 5 = 0"_s});
    shop.db.execute({u"update estoquef set qt=null where codestfil % 13 = 0"_s});
    for (int copy = 1; copy <= 2; ++copy) {
        shop.db.execute(
            {u"insert into estoquef (CodFilial, CodProd, qt)"_s,
             u" select CodFilial, CodProd, ifnull(qt,0)+%1 from estoquef where codestfil % 17 = 0"_s.arg(
                 copy),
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

namespace {

// Rows that share their moment, the same in both twins: for every tenth
// product, a stock inventory, a sale and a posted purchase in one second;
// for every twentieth, a second stock inventory of that second; and two
// applied quota inventories of one day with different counts and times.
void addTies(Shop& shop)
{
    const QString day = u"'"_s + shop.day(-1).toString(u"yyyy-MM-dd"_s) + u"'"_s;
    const QString quotaDay = u"'"_s + shop.day(-2).toString(u"yyyy-MM-dd"_s) + u"'"_s;
    const QString tied = u" from cadprod where codprod % 10 = 3"_s;
    const SqlLines statements[] = {
        {u"insert into cadinventario (codinvent, dtatualiza, HrAtualiza) values"_s,
         u" (900001, "_s + day + u", '15:00:00'), (900002, "_s + day + u", '15:00:00')"_s},
        {u"insert into itensinventario (codinvent, codprod, qt, qt02, qt03, qt04)"_s,
         u" select 900001, codprod, 10 + codprod % 7, 2, 3, 4"_s + tied},
        {u"insert into itensinventario (codinvent, codprod, qt, qt02, qt03, qt04)"_s,
         u" select 900002, codprod, 20 + codprod % 5, 5, 6, 7"_s + tied + u" and codprod % 20 = 3"_s},
        {u"insert into pedido (numped, dtpedido, HrPedido, tipopedido, codcli, Estatistica)"_s,
         u" select 900000 + codprod, "_s + day +
             u", '15:00:00', 'V', (select min(codcli) from cadcliente), 'S'"_s + tied},
        {u"insert into pedidoitens (numped, codprod, qt) select 900000 + codprod, codprod, 3"_s + tied},
        {u"insert into nfentradas (numtransent, numnota, codfornec, dtentrada, HrEntrada, dtatualizacao, tipo,"_s,
         u" CodFilial) select 900000 + codprod, 1, (select min(codfornec) from cadfornec), "_s + day +
             u", '15:00:00', "_s + day + u", '1AB', 2"_s + tied},
        {u"insert into nfentradasitens (numtransent, codprod, qtent) select 900000 + codprod, codprod, 2"_s +
         tied},
        {u"insert into inventario (codinvent, dtinvent, atualizado) values"_s,
         u" (900001, "_s + quotaDay + u", 'S'), (900002, "_s + quotaDay + u", 'S')"_s},
        {u"insert into inventarioitens (codinvent, codprod, QT, hrcont)"_s,
         u" select 900002, codprod, 20, '08:00:00'"_s + tied},
        {u"insert into inventarioitens (codinvent, codprod, QT, hrcont)"_s,
         u" select 900001, codprod, 10, '16:00:00'"_s + tied},
        // One row per active product and branch: the branch stock then gives
        // the same rows run after run (a new row starts from the product's
        // stock, an existing one from 0).
        {u"delete a from estoquef a, estoquef b where a.CodProd=b.CodProd and a.CodFilial=b.CodFilial"_s,
         u" and a.codestfil > b.codestfil"_s},
        {u"delete from estoquef where CodFilial is null or CodFilial not in (select codempresa from cadempresa)"_s},
        {u"insert into estoquef (CodFilial, CodProd, qt) select b.CodFilial, p.codprod, 0"_s,
         u" from (select distinct CodFilial from estoquef) b, cadprod p"_s,
         u" where p.revenda='S' and p.excluido='N' and not exists (select 1 from estoquef e"_s,
         u" where e.CodFilial=b.CodFilial and e.CodProd=p.codprod)"_s},
    };
    for (const SqlLines& statement : statements)
        shop.db.execute(statement);
}

struct Figures
{
    QMap<int, QVariant> stock;
    QMap<int, QVariant> quota;
    QStringList branches;
};

Figures runAll(Shop& shop, bool perProduct)
{
    if (perProduct) {
        reference::RecalcularEstoque(shop.ctx());
        reference::RecalcularEstoque2(shop.ctx());
        reference::RecalcularEstoqueFilial(shop.ctx());
    } else {
        RecalcularEstoque(shop.ctx());
        RecalcularEstoque2(shop.ctx());
        RecalcularEstoqueFilial(shop.ctx());
    }
    return {shop.column(u"qtestoque"_s), shop.column(u"quota"_s), branchRows(shop)};
}

} // namespace

// Ties give the same figures in every run and in both forms.
TEST(ReferenceComparison, TiesGiveTheSameFiguresEveryRunInBothForms)
{
    Shop reference(34);
    Shop setBased(34);
    addTies(reference);
    addTies(setBased);
    const QMap<int, QVariant> before = setBased.column(u"qtestoque"_s);

    const Figures first = runAll(setBased, false);
    const Figures firstReference = runAll(reference, true);
    EXPECT_GT(changed(before, first.stock), 200);
    EXPECT_EQ(mismatches(reference, setBased, u"qtestoque"_s), 0);
    EXPECT_EQ(mismatches(reference, setBased, u"quota"_s), 0);
    EXPECT_EQ(rowMismatches(firstReference.branches, first.branches), 0);

    const Figures second = runAll(setBased, false);
    const Figures secondReference = runAll(reference, true);
    EXPECT_EQ(second.stock, first.stock);
    EXPECT_EQ(second.quota, first.quota);
    EXPECT_EQ(second.branches, first.branches);
    EXPECT_EQ(secondReference.stock, firstReference.stock);
    EXPECT_EQ(secondReference.quota, firstReference.quota);
    EXPECT_EQ(secondReference.branches, firstReference.branches);
    EXPECT_EQ(mismatches(reference, setBased, u"qtestoque"_s), 0);
    EXPECT_EQ(mismatches(reference, setBased, u"quota"_s), 0);
}
