#include "BranchStatements.h"
#include "PerProductStock.h"
#include "core/JobContext.h"
#include "core/JobServices.h"
#include "core/TextHelpers.h"
#include "db/Connection.h"
#include "stock/BranchStock.h"
#include "stock/BranchSources.h"
#include "stock/StockValues.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sentinora::reference {
namespace {

namespace S = BranchStatements;

const QString mainBranch = u"1"_s;

// One estoquef row being rebuilt, written step by step: each step takes
// effect at once, as the shop's own programs see it.
class StockRow
{
public:
    StockRow(Connection& db, QVariant id) : m_db(db), m_id(std::move(id)) {}
    void set(double qt) { m_db.execute(S::setQuantity(), {{u"qt"_s, qt}, {u"id"_s, m_id}}); }
    void add(const SqlLines& sum)
    {
        m_db.execute(S::addQuantity(), {{u"qt"_s, total(sum)}, {u"id"_s, m_id}});
    }
    void subtract(const SqlLines& sum)
    {
        m_db.execute(S::addQuantity(), {{u"qt"_s, -total(sum)}, {u"id"_s, m_id}});
    }

private:
    double total(const SqlLines& sum) { return m_db.query(sum).value(0, 0).toDouble(); }

    Connection& m_db;
    QVariant m_id;
};

// A branch other than the main one: the count of the latest inventory (for
// a product never counted, the starting value) plus what came in and minus
// what went out after that moment.
void rebuildFromMovements(Connection& db, StockRow& row, const QString& p, const QString& b)
{
    const ResultSet inventory = db.query(S::latestInventory(p));
    QString transferFilter = u" "_s;
    QString purchaseFilter = u" "_s;
    const QString column = countColumn(b);
    if (!inventory.isEmpty()) {
        const QString d = dateDigits(dateOrZero(inventory.value(0, inventory.column(u"dtatualiza"_s))));
        const QString h = timeText(inventory.value(0, inventory.column(u"HrAtualiza"_s)));
        // A branch without a count column (0, or above 10) starts from 0 at
        // the inventory moment; the movements after it count as anywhere.
        row.set(column.isEmpty() ? 0.0 : inventory.value(0, inventory.column(column)).toDouble());
        purchaseFilter = u" and nfentradas.dtentrada>"_s + d;
        transferFilter = u" and tabtransferencia.dtbaixa>"_s + d;
        row.add(S::transfersInSameDay(p, b, d, h));
        row.add(S::purchasesSameDay(p, b, d, h));
        row.subtract(S::transfersOutSameDay(p, b, d, h));
    }
    row.add(S::transfersInAfter(p, b, transferFilter));
    row.subtract(S::transfersOutAfter(p, b, transferFilter));
    // Purchases count only after an inventory.
    if (purchaseFilter.length() > 10)
        row.add(S::purchasesAfter(p, b, purchaseFilter));
}

void rebuildProduct(Connection& db, const QVariant& product, double qtestoque, const QVariant& branch)
{
    const QString p = valueText(product);
    const QString b = valueText(branch);
    ResultSet rows = db.query(S::stockRows(p, b));
    if (rows.rowCount() > 1) {
        // One duplicate goes per run: the first row returned.
        db.execute(S::deleteRow(SoNumeros(valueText(rows.value(0, rows.column(u"codestfil"_s))))));
        rows = db.query(S::stockRows(p, b));
    }
    QVariant id;
    if (!rows.isEmpty()) {
        id = rows.value(0, rows.column(u"codestfil"_s));
        StockRow(db, id).set(b == mainBranch ? qtestoque : 0.0);
    } else {
        // A new row starts with the product's stock in the main branch, from
        // 0 in any other.
        db.execute(S::insertRow(), {{u"codprod"_s, product},
                                    {u"qt"_s, b == mainBranch ? qtestoque : 0.0},
                                    {u"codfilial"_s, branch}});
        id = db.query({u"select last_insert_id()"_s}).value(0, 0);
    }
    if (b == mainBranch)
        return;
    StockRow row(db, id);
    rebuildFromMovements(db, row, p, b);
}

void rebuildBranch(JobContext& ctx, const QVariant& branch)
{
    const ResultSet products = ctx.db.query(S::activeProducts());
    const int count = products.rowCount();
    ctx.gauge.setRange(0, count);
    const int codprod = products.column(u"codprod"_s);
    const int qtestoque = products.column(u"qtestoque"_s);
    for (int i = 0; i < count; ++i) {
        ctx.gauge.setPosition(i + 1);
        ctx.yield.breathe();
        rebuildProduct(ctx.db, products.value(i, codprod), products.value(i, qtestoque).toDouble(), branch);
        // The gauge shows the next product, and stays on the last at the end.
        ctx.gauge.setPosition(std::min(i + 2, count));
        ctx.yield.breathe();
    }
}

// The main branch holds the product's stock less what the other branches
// hold; the result may be negative.
void rebuildMainBranch(JobContext& ctx)
{
    const ResultSet products = ctx.db.query(S::resaleProducts());
    const int count = products.rowCount();
    if (count > 0)
        ctx.gauge.setRange(0, count);
    const int codprod = products.column(u"codprod"_s);
    const int qtestoque = products.column(u"qtestoque"_s);
    for (int i = 0; i < count; ++i) {
        const QString p = valueText(products.value(i, codprod));
        const double total = products.value(i, qtestoque).toDouble();
        const double others = ctx.db.query(S::otherBranchesTotal(p)).value(0, 0).toDouble();
        const ResultSet rows = ctx.db.query(S::mainBranchRows(p));
        // A product without a main-branch row gets none: a row is never
        // written without its product and branch.
        if (!rows.isEmpty())
            StockRow(ctx.db, rows.value(0, rows.column(u"codestfil"_s))).set(total - others);
        ctx.gauge.setPosition(std::min(i + 2, count));
        ctx.yield.breathe();
    }
}

} // namespace

void RecalcularEstoqueFilial(JobContext& ctx)
{
    runBranchStock(ctx, [&] {
        ctx.db.execute(S::zeroNonResale());
        ctx.db.execute(S::deleteUnknownBranches());
        const ResultSet list = ctx.db.query(S::branches());
        for (int i = 0; i < list.rowCount(); ++i) {
            // Rows without a branch number belong to no branch.
            if (!list.value(i, 0).isNull())
                rebuildBranch(ctx, list.value(i, 0));
        }
        rebuildMainBranch(ctx);
    });
}

} // namespace sentinora::reference
