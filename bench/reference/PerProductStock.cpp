#include "PerProductStock.h"

#include "StockLedger.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/JobContext.h"
#include "core/JobServices.h"
#include "core/RegionalFormats.h"
#include "core/TextHelpers.h"
#include "db/Connection.h"
#include "stock/ProductStock.h"
#include "stock/StockBalance.h"
#include "stock/StockValues.h"

using namespace Qt::StringLiterals;

namespace sentinora::reference {
namespace {

// The period of a product's ledger: from the day its latest inventory was
// applied, or from 1 January 2000 for a product never counted.
QString ledgerPeriod(Connection& db, const QString& code)
{
    const ResultSet latest = db.query({
        u"select cadinventario.dtatualiza,"_s,
        u"cadinventario.HrAtualiza HrAtualiza from itensinventario"_s,
        u"inner join cadinventario on itensinventario.codinvent = cadinventario.codinvent"_s,
        u"where itensinventario.codprod = "_s + SoNumeros(code),
        u"order by cadinventario.dtatualiza desc limit 1"_s,
    });
    if (!latest.isEmpty())
        return StockLedger::period(dateOrZero(latest.value(0, 0)), true);
    // A fixed date rather than "01/01/2000" read in the regional format:
    // the same day wherever that text parses, and no failed run where the
    // regional order is year first.
    return StockLedger::period(QDate(2000, 1, 1), false);
}

void recalculateProduct(JobContext& ctx, const QString& code)
{
    const QString period = ledgerPeriod(ctx.db, code);
    const ResultSet ledger = ctx.db.query(StockLedger::statement(code, SoNumeros(code), period));
    if (ledger.isEmpty())
        return;

    const int saida = ledger.column(u"saida"_s);
    const int entradas = ledger.column(u"entradas"_s);
    const int origem = ledger.column(u"origem"_s);
    StockBalance balance;
    bool emptyCount = false;
    for (int row = 0; row < ledger.rowCount(); ++row) {
        // An empty quantity reads as 0.
        const double in = ledger.value(row, entradas).toDouble();
        const double out = ledger.value(row, saida).toDouble();
        if (in == out && ledger.value(row, origem).toString() == u"INVENTARIO"_s) {
            // The count replaces whatever came before it. Its adjustment rows
            // (extratoitens) are not looked up: they cannot change the stock.
            // A count never entered says nothing: the stock stays.
            emptyCount = ledger.value(row, entradas).isNull() && ledger.value(row, saida).isNull();
            balance.set(in);
        } else {
            balance.add(in);
            balance.add(out);
        }
    }

    if (emptyCount)
        return;
    const QString text = balance.sqlText(ctx.formats);
    const QString product = valueText(ledger.value(ledger.rowCount() - 1, ledger.column(u"codprod"_s)));
    ctx.db.execute({
        u"update cadprod set qtestoque="_s + text,
        u" where codprod="_s + product,
        u" AND   qtestoque<>"_s + text,
    });
}

// The opening of the per-product run: the start lines, the zeroing of
// products that are not for resale or are deleted, and the list of active
// resale products.
ResultSet startProductStockRun(JobContext& ctx)
{
    ctx.log.append(u" "_s);
    ctx.log.append(u"INICIO CONFERENCIA ESTOQUE "_s + ctx.formats.dateTime(ctx.clock.now()));

    try {
        ctx.db.execute({u"FLUSH HOSTS;"_s});
    } catch (const Error&) {
        // Needs a privilege the account may lack.
    }
    ctx.db.execute({u"update cadprod set qtestoque=0 "_s, u" where revenda<>'S'"_s, u" or excluido='S'"_s});
    ctx.db.query({u"select * from cadparametos"_s});
    return ctx.db.query({
        u"select codprod, descricao, qtestoque "_s,
        u"from cadprod where revenda='S'"_s,
        u" and excluido='N'"_s,
    });
}

} // namespace

void RecalcularEstoque(JobContext& ctx)
{
    const ResultSet products = startProductStockRun(ctx);
    ctx.gauge.setRange(0, products.rowCount());
    const int codprod = products.column(u"codprod"_s);
    for (int i = 0; i < products.rowCount(); ++i) {
        recalculateProduct(ctx, valueText(products.value(i, codprod)));
        ctx.gauge.setPosition(i + 1);
        // Every result is read: a job that runs nested here may use the
        // connection freely.
        ctx.yield.breathe();
    }

    ctx.log.append(u"ESTOQUE CONFERIDO "_s + ctx.formats.dateTime(ctx.clock.now()));
}

} // namespace sentinora::reference
