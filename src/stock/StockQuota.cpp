#include "StockQuota.h"

#include "QuantityColumn.h"
#include "QuotaTotals.h"
#include "StockBalance.h"
#include "StockValues.h"
#include "UnfitFigures.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/JobContext.h"
#include "core/JobServices.h"
#include "core/RegionalFormats.h"
#include "core/TextHelpers.h"
#include "db/Connection.h"

#include <QHash>
#include <QSqlQuery>
#include <algorithm>
#include <array>
#include <vector>

using namespace Qt::StringLiterals;

namespace sentinora {
namespace {

// Rows go to the server in batches of this many.
constexpr size_t insertBatch = 500;

// MemPro: the quota of every product of the run. Each run has its own: a
// run started nested inside another (a click on "ESTATÍSTICAS" while the
// stock run breathes) must not empty or refill the table the outer run is
// still adding to.
struct ProductQuota
{
    qint64 codprod;
    double quota = 0;
};

// Inserts `rows` texts "(...)" into `table`, a batch per statement.
void insertRows(Connection& db, const QString& table, const QStringList& rows)
{
    for (qsizetype first = 0; first < rows.size(); first += qsizetype(insertBatch)) {
        const QStringList batch = rows.mid(first, qsizetype(insertBatch));
        db.execute({u"insert into "_s + table + u" values "_s + batch.join(u',')});
    }
}

QString sqlDate(const QDate& date)
{
    return u"'"_s + dateDigits(date) + u"'"_s;
}

// The baseline of every product: its latest applied quota inventory, or
// none.
void fillBase(Connection& db, const std::vector<ProductQuota>& products)
{
    db.execute(QuotaTotals::createBase());
    QHash<qint64, QString> found;
    db.forEachRow(QuotaTotals::inventoryLines(), [&found](const QSqlQuery& row) {
        const qint64 code = row.value(0).toLongLong();
        if (found.contains(code))
            return; // an older inventory, or a later line of the latest
        const QString hrcont = timeText(row.value(1));
        const QDate dtinvent = dateOrZero(row.value(2));
        // Counted at the very end of its day: the period starts the next day.
        const QDate first = hrcont == u"23:59:59"_s ? dtinvent.addDays(1) : dtinvent;
        // An empty count time leaves none of the day's documents out.
        const QString hora = hrcont.isEmpty() ? u"null"_s : u"'"_s + hrcont + u"'"_s;
        found.insert(code, u",1,"_s + sqlDate(first) + u',' + sqlDate(dtinvent) + u',' + hora + u',' +
                               QString::number(row.value(3).toLongLong()) + u')');
    });
    QStringList rows;
    rows.reserve(qsizetype(products.size()));
    for (const ProductQuota& p : products) {
        const QString code = QString::number(p.codprod);
        rows.append(u'(' + code + found.value(p.codprod, u",0,null,null,null,null)"_s));
    }
    insertRows(db, u"quota_base"_s, rows);
}

// Each step rounds the running value to four places, then adds the total.
void apply(double& quota, double amount)
{
    quota = roundToTenThousandths(quota) + amount;
}

} // namespace

ResultSet startQuotaRun(JobContext& ctx)
{
    ctx.log.append(u" "_s);
    ctx.log.append(u"INICIO CONFERENCIA ESTOQUE 2 "_s + ctx.formats.dateTime(ctx.clock.now()));

    const ResultSet products = ctx.db.query({
        u"SELECT codprod,qtestoque,quota FROM cadprod "_s,
        u" where revenda='S'"_s,
        u" and excluido='N'"_s,
    });
    return products;
}

void RecalcularEstoque2(JobContext& ctx)
{
    const ResultSet list = startQuotaRun(ctx);
    const int codprod = list.column(u"codprod"_s);
    std::vector<ProductQuota> products;
    products.reserve(size_t(list.rowCount()));
    for (int i = 0; i < list.rowCount(); ++i) {
        products.push_back({list.value(i, codprod).toLongLong()});
        ctx.yield.breathe();
    }
    // Worked through in product code order.
    std::sort(products.begin(), products.end(),
              [](const ProductQuota& a, const ProductQuota& b) { return a.codprod < b.codprod; });
    const qsizetype count = qsizetype(products.size());

    // Totals are read and quotas written on a session of the job's own: a
    // job that runs nested while this one breathes has the main connection
    // to itself, and the temporary tables end with the job.
    Connection own(ctx.db.settings());
    fillBase(own, products);

    ctx.gauge.setVisible(true);
    ctx.gauge.setRange(1, int(count));
    // Kind 0 is the inventory total, 1 to 6 the movement totals. All in one
    // statement: one pass over each movement table.
    QHash<qint64, std::array<double, 7>> totals;
    totals.reserve(count);
    own.forEachRow(QuotaTotals::totals(ctx.clock.now().date()), [&totals](const QSqlQuery& row) {
        auto& t = totals[row.value(1).toLongLong()];
        t[size_t(row.value(0).toInt())] = row.value(2).toDouble();
    });
    for (qsizetype i = 0; i < count; ++i) {
        ProductQuota& p = products[size_t(i)];
        const auto it = totals.constFind(p.codprod);
        if (it != totals.cend()) {
            const std::array<double, 7>& t = *it;
            // Without an inventory the quota starts at 0.
            p.quota = t[0];
            apply(p.quota, t[1]);  // purchases
            apply(p.quota, -t[2]); // sales invoices
            apply(p.quota, t[3]);  // entry invoices issued
            apply(p.quota, t[4]);  // production in
            apply(p.quota, t[6]);  // production out, negative: the quota falls
            apply(p.quota, t[5]);  // raw-material consumption, negative
        } else {
            for (int step = 0; step < 6; ++step)
                apply(p.quota, 0);
        }
        ctx.gauge.setPosition(int(i) + 1);
        ctx.yield.breathe();
    }

    // Nothing is written before this pass: an error above leaves every
    // stored quota as it was. One UPDATE joined to the computed quotas; the
    // guard leaves equal quotas, and empty ones, untouched.
    // A quota the column cannot hold is not sent: that product keeps its
    // old quota, and the run fails at its end naming it.
    own.execute(
        {u"create temporary table quota_calculada (codprod int not null primary key, quota double not null)"_s});
    const QuantityColumn column = QuantityColumn::of(own, u"cadprod"_s, u"quota"_s);
    UnfitFigures unfit(u"cadprod.quota"_s);
    QStringList rows;
    rows.reserve(count);
    for (const ProductQuota& p : products) {
        if (column.fits(column.stored(p.quota)))
            rows.append(u'(' + QString::number(p.codprod) + u',' + QString::number(p.quota, 'g', 17) + u')');
        else
            unfit.product(p.codprod);
        ctx.yield.breathe();
    }
    insertRows(own, u"quota_calculada"_s, rows);
    own.execute({
        u"update cadprod, quota_calculada set cadprod.quota=quota_calculada.quota"_s,
        u" where cadprod.codprod=quota_calculada.codprod"_s,
        u" AND  cadprod.quota<>quota_calculada.quota"_s,
    });
    unfit.raiseIfAny();

    ctx.log.append(u"ESTOQUE CONFERIDO 2 "_s + ctx.formats.dateTime(ctx.clock.now()));
}

} // namespace sentinora
