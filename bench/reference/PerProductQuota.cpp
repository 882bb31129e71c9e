#include "PerProductStock.h"
#include "QuotaStatements.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/JobContext.h"
#include "core/JobServices.h"
#include "core/RegionalFormats.h"
#include "core/TextHelpers.h"
#include "db/Connection.h"
#include "stock/StockBalance.h"
#include "stock/StockValues.h"

#include <QHash>
#include <QList>

using namespace Qt::StringLiterals;

namespace sentinora::reference {
namespace {

// The start lines and the list of active resale products.
ResultSet startQuotaRun(JobContext& ctx)
{
    ctx.log.append(u" "_s);
    ctx.log.append(u"INICIO CONFERENCIA ESTOQUE 2 "_s + ctx.formats.dateTime(ctx.clock.now()));
    return ctx.db.query({
        u"SELECT codprod,qtestoque,quota FROM cadprod "_s,
        u" where revenda='S'"_s,
        u" and excluido='N'"_s,
    });
}

// MemPro: the quota of every product of the run, in the order of the
// product list. Each run has its own: a run started nested inside another
// (a click on "ESTATÍSTICAS" while the stock run yields) must not empty or
// refill the table the outer run is still adding to.
class QuotaTable
{
public:
    void append(qint64 codprod)
    {
        m_index.insert(codprod, m_rows.size());
        m_rows.append({codprod, 0.0});
    }
    double& quota(qint64 codprod) { return m_rows[m_index.value(codprod)].quota; }
    int size() const { return int(m_rows.size()); }
    qint64 codprod(int row) const { return m_rows.at(row).codprod; }
    double quotaAt(int row) const { return m_rows.at(row).quota; }

private:
    struct Row
    {
        qint64 codprod;
        double quota;
    };
    QList<Row> m_rows;
    QHash<qint64, qsizetype> m_index;
};

double total(Connection& db, const SqlLines& statement)
{
    return db.query(statement).value(0, 0).toDouble();
}

// Each step rounds the running value to four places, then adds the total.
void apply(double& quota, double amount)
{
    quota = roundToTenThousandths(quota) + amount;
}

void computeProduct(JobContext& ctx, const QString& code, double& quota)
{
    QuotaStatements::Baseline baseline;
    const ResultSet latest = ctx.db.query(QuotaStatements::baseline(SoNumeros(code)));
    if (!latest.isEmpty()) {
        baseline.found = true;
        baseline.hrcont = timeText(latest.value(0, latest.column(u"hrcont"_s)));
        baseline.dtinvent = dateOrZero(latest.value(0, latest.column(u"dtinvent"_s)));
        baseline.codinvent = valueText(latest.value(0, latest.column(u"codinvent"_s)));
    }
    const QuotaStatements::Periods p = QuotaStatements::periods(baseline, ctx.clock.now().date());

    const double purchases = total(ctx.db, QuotaStatements::purchases(p, code));
    const double sales = total(ctx.db, QuotaStatements::salesInvoices(p, code));
    const double entries = total(ctx.db, QuotaStatements::entryInvoices(p, code));
    const double producedIn = total(ctx.db, QuotaStatements::productionIn(p, code));
    const double consumed = total(ctx.db, QuotaStatements::rawMaterials(p, code));
    const double producedOut = total(ctx.db, QuotaStatements::productionOut(p, code));

    if (baseline.found)
        quota = total(ctx.db, QuotaStatements::inventoryTotal(code, baseline.codinvent));
    apply(quota, purchases);
    apply(quota, -sales);
    apply(quota, entries);
    apply(quota, producedIn);
    apply(quota, producedOut); // negative: the quota falls
    apply(quota, consumed);    // negative
}

} // namespace

void RecalcularEstoque2(JobContext& ctx)
{
    const ResultSet products = startQuotaRun(ctx);
    const int codprod = products.column(u"codprod"_s);
    QuotaTable memPro;
    for (int i = 0; i < products.rowCount(); ++i) {
        memPro.append(products.value(i, codprod).toLongLong());
        ctx.yield.breathe();
    }

    ctx.gauge.setVisible(true);
    ctx.gauge.setRange(1, products.rowCount());
    for (int i = 0; i < products.rowCount(); ++i) {
        const QVariant code = products.value(i, codprod);
        computeProduct(ctx, valueText(code), memPro.quota(code.toLongLong()));
        ctx.gauge.setPosition(i + 1);
        ctx.yield.breathe();
    }

    // Nothing is written before this pass: an error above leaves every
    // stored quota as it was.
    for (int row = 0; row < memPro.size(); ++row) {
        ctx.db.execute(QuotaStatements::write(),
                       {{u"QT"_s, memPro.quotaAt(row)}, {u"COD"_s, QString::number(memPro.codprod(row))}});
        ctx.yield.breathe();
    }

    ctx.log.append(u"ESTOQUE CONFERIDO 2 "_s + ctx.formats.dateTime(ctx.clock.now()));
}

} // namespace sentinora::reference
