#include "StockQuota.h"

#include "GuardedWrites.h"
#include "ProductScan.h"
#include "QuantityColumn.h"
#include "QuotaSources.h"
#include "StockBalance.h"
#include "UnfitFigures.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/JobContext.h"
#include "core/JobServices.h"
#include "core/RegionalFormats.h"
#include "db/Connection.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace sentinora {
namespace {

// TO_DAYS of a date of the computer's calendar.
qint32 dayNumber(const QDate& date)
{
    return qint32(date.toJulianDay() - 1721060);
}

// A count time of 23:59:59: the count closes its day.
constexpr qint32 endOfDay = 23 * 3600 + 59 * 60 + 59;

// The applied quota inventory a product starts from: the latest (an
// inventory without a date before any dated one; on one day the lowest
// inventory code), the earliest count time of the product's lines in it
// (a line without one after all others), and its lines' quantities summed.
struct Baseline
{
    qint64 codinvent = 0;
    qint32 day = 0;
    std::optional<qint32> seconds;
    long double total = 0;
    bool found = false;

    bool laterThan(qint32 otherDay, qint64 otherInvent) const
    {
        return day > otherDay || (day == otherDay && codinvent < otherInvent);
    }
};

// Every product of the run, with what the quota is worked out from.
struct ProductQuota
{
    qint64 codprod;
    QString stored; // the quota as read; empty: the run never writes it
    Baseline base{};
    std::array<long double, 7> totals{}; // by QuotaSources::Kind
    double quota = 0;
};

// Each step rounds the running value to four places, then adds the total.
void apply(double& quota, long double amount)
{
    quota = roundToTenThousandths(quota) + double(amount);
}

} // namespace

void RecalcularEstoque2(JobContext& ctx)
{
    ctx.log.append(u" "_s);
    ctx.log.append(u"INICIO CONFERENCIA ESTOQUE 2 "_s + ctx.formats.dateTime(ctx.clock.now()));

    // Figures are read and written on a session of the job's own: a job
    // that runs nested while this one breathes has the main connection to
    // itself.
    Connection own(ctx.db.settings());
    std::vector<ProductQuota> products;
    // Quotas are read before any movement: a quota changed after that read
    // is left as it is by the write pass.
    scanProducts(own, u"quota"_s, [&](const ScannedProduct& p) {
        if (p.active) {
            products.push_back({.codprod = p.codprod, .stored = p.stored});
            ctx.yield.breathe();
        }
    });
    std::sort(products.begin(), products.end(),
              [](const ProductQuota& a, const ProductQuota& b) { return a.codprod < b.codprod; });
    const qsizetype count = qsizetype(products.size());
    QHash<qint64, size_t> index;
    index.reserve(count);
    for (size_t i = 0; i < products.size(); ++i)
        index.insert(products[i].codprod, i);
    const auto product = [&](qint64 codprod) -> ProductQuota* {
        const auto it = index.constFind(codprod);
        return it == index.cend() ? nullptr : &products[*it];
    };

    QuotaSources sources(own);
    // The baseline: lines of other inventories than a product's latest are
    // dropped as later ones come.
    sources.inventoryLines([&](const QuotaSources::InventoryLine& line) {
        ProductQuota* p = product(line.codprod);
        if (p == nullptr)
            return;
        // An inventory without a date stands for 30 December 1899.
        const qint32 day = line.day.value_or(dayNumber(QDate(1899, 12, 30)));
        Baseline& b = p->base;
        if (!b.found || (b.codinvent != line.codinvent && !b.laterThan(day, line.codinvent))) {
            b = {line.codinvent, day, line.seconds, 0, true};
        } else if (b.codinvent != line.codinvent) {
            return; // an older inventory
        } else if (line.seconds && (!b.seconds || *line.seconds < *b.seconds)) {
            b.seconds = line.seconds;
        }
        b.total += line.qt.value_or(0.0);
    });

    // Each product's period runs from its inventory's day (the next day when
    // counted at 23:59:59) or from the beginning, to the computer's date.
    // Purchases and sales invoices of the inventory's day from before its
    // count time are in the count already.
    const qint32 lastDay = dayNumber(ctx.clock.now().date());
    sources.movements([&](const QuotaSources::Movement& m) {
        ProductQuota* p = product(m.codprod);
        if (p == nullptr || m.day > lastDay)
            return;
        const Baseline& b = p->base;
        if (b.found) {
            const bool closesDay = b.seconds && *b.seconds == endOfDay;
            if (m.day < b.day + (closesDay ? 1 : 0))
                return;
            const bool timed = m.kind == QuotaSources::Purchase || m.kind == QuotaSources::SalesInvoice;
            if (timed && m.day == b.day && b.seconds && m.seconds && *m.seconds < *b.seconds)
                return;
        }
        p->totals[size_t(m.kind)] += m.qt;
    });

    ctx.gauge.setVisible(true);
    ctx.gauge.setRange(1, int(count));
    for (qsizetype i = 0; i < count; ++i) {
        ProductQuota& p = products[size_t(i)];
        const auto& t = p.totals;
        // Without an inventory the quota starts at 0.
        p.quota = double(p.base.total);
        apply(p.quota, t[QuotaSources::Purchase]);
        apply(p.quota, -t[QuotaSources::SalesInvoice]);
        apply(p.quota, t[QuotaSources::EntryInvoice]);
        apply(p.quota, t[QuotaSources::ProductionIn]);
        apply(p.quota, t[QuotaSources::ProductionOut]); // negative: the quota falls
        apply(p.quota, t[QuotaSources::RawMaterial]);   // negative
        ctx.gauge.setPosition(int(i) + 1);
        ctx.yield.breathe();
    }

    // Nothing is written before this pass: an error above leaves every
    // stored quota as it was. Equal quotas, and empty ones, are left alone.
    // A quota the column cannot hold is not sent: that product keeps its old
    // quota, and the run fails at its end naming it.
    const QuantityColumn column = QuantityColumn::of(own, u"cadprod"_s, u"quota"_s);
    UnfitFigures unfit(u"cadprod.quota"_s);
    GuardedWrites writes(own, u"cadprod"_s, u"codprod"_s, u"quota"_s, column);
    for (const ProductQuota& p : products) {
        const double stored = column.stored(p.quota);
        if (!column.fits(stored))
            unfit.product(p.codprod);
        else if (!p.stored.isEmpty() && column.stored(p.stored.toDouble()) != stored)
            writes.add(p.codprod, p.stored, stored, p.codprod);
        ctx.yield.breathe();
    }
    writes.flush();
    if (!writes.skipped().isEmpty())
        ctx.log.append(u"Cota não gravada em "_s + QString::number(writes.skipped().size()) +
                       u" produto(s) alterado(s) durante a conferência, corrigida(s) na próxima: "_s +
                       codeList(writes.skipped()));
    unfit.raiseIfAny();

    ctx.log.append(u"ESTOQUE CONFERIDO 2 "_s + ctx.formats.dateTime(ctx.clock.now()));
}

} // namespace sentinora
