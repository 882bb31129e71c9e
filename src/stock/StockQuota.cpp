#include "StockQuota.h"

#include "GuardedWrites.h"
#include "ProductScan.h"
#include "QuantityColumn.h"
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

using Baseline = QuotaPass::Baseline;

// TO_DAYS of a date of the computer's calendar.
qint32 dayNumber(const QDate& date)
{
    return qint32(date.toJulianDay() - 1721060);
}

// A count time of 23:59:59: the count closes its day.
constexpr qint32 endOfDay = 23 * 3600 + 59 * 60 + 59;

// Each step rounds the running value to four places, then adds the total.
void apply(double& quota, long double amount)
{
    quota = roundToTenThousandths(quota) + double(amount);
}

} // namespace

QuotaPass::QuotaPass(JobContext& ctx, Connection& own) : m_ctx(ctx), m_own(own) {}

QuotaPass::~QuotaPass() = default;

void QuotaPass::announce()
{
    m_ctx.log.append(u" "_s);
    m_ctx.log.append(u"INICIO CONFERENCIA ESTOQUE 2 "_s + m_ctx.formats.dateTime(m_ctx.clock.now()));
}

void QuotaPass::readQuotas()
{
    // Quotas are read before any movement: a quota changed after that read
    // is left as it is by the write pass.
    // Read into a short list first: the full one, with its totals, is
    // made once at its size instead of growing by copies.
    std::vector<std::pair<qint64, QString>> read;
    scanProducts(m_own, u"quota"_s, [&](const ScannedProduct& p) {
        if (p.active) {
            read.emplace_back(p.codprod, p.stored);
            m_ctx.yield.breathe();
        }
    });
    std::sort(read.begin(), read.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    m_products.reserve(read.size());
    for (auto& [codprod, stored] : read)
        m_products.push_back({.codprod = codprod, .stored = m_stored.add(stored)});
    std::vector<qint64> codes;
    codes.reserve(m_products.size());
    for (const ProductQuota& p : m_products)
        codes.push_back(p.codprod);
    m_index = ProductIndex(codes);
    // Each product's period ends on the computer's date.
    m_lastDay = dayNumber(m_ctx.clock.now().date());
}

QuotaPass::ProductQuota* QuotaPass::product(qint64 codprod)
{
    const quint32 it = m_index.find(codprod);
    return it == ProductIndex::none ? nullptr : &m_products[it];
}

void QuotaPass::countLine(const QuotaCountLine& line)
{
    // The baseline: lines of other inventories than a product's latest are
    // dropped as later ones come.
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
}

void QuotaPass::movement(const QuotaMovement& m)
{
    // Each product's period runs from its inventory's day (the next day when
    // counted at 23:59:59) or from the beginning, to the computer's date.
    // Purchases and sales invoices of the inventory's day from before its
    // count time are in the count already.
    ProductQuota* p = product(m.codprod);
    if (p == nullptr || m.day > m_lastDay)
        return;
    const Baseline& b = p->base;
    if (b.found) {
        const bool closesDay = b.seconds && *b.seconds == endOfDay;
        if (m.day < b.day + (closesDay ? 1 : 0))
            return;
        const bool timed = m.kind == QuotaPurchase || m.kind == QuotaSalesInvoice;
        if (timed && m.day == b.day && b.seconds && m.seconds && *m.seconds < *b.seconds)
            return;
    }
    p->totals[size_t(m.kind) - 1] += m.qt;
}

void QuotaPass::finish()
{
    const qsizetype count = qsizetype(m_products.size());
    m_ctx.gauge.setVisible(true);
    m_ctx.gauge.setRange(1, int(count));
    for (qsizetype i = 0; i < count; ++i) {
        ProductQuota& p = m_products[size_t(i)];
        const auto& t = p.totals;
        // Without an inventory the quota starts at 0.
        p.quota = double(p.base.total);
        apply(p.quota, t[QuotaPurchase - 1]);
        apply(p.quota, -t[QuotaSalesInvoice - 1]);
        apply(p.quota, t[QuotaEntryInvoice - 1]);
        apply(p.quota, t[QuotaProductionIn - 1]);
        apply(p.quota, t[QuotaProductionOut - 1]); // negative: the quota falls
        apply(p.quota, t[QuotaRawMaterial - 1]);   // negative
        m_ctx.gauge.setPosition(int(i) + 1);
        m_ctx.yield.breathe();
    }

    // Nothing is written before this pass: an error above leaves every
    // stored quota as it was. Equal quotas, and empty ones, are left alone.
    // A quota the column cannot hold is not sent: that product keeps its old
    // quota, and the run fails at its end naming it.
    const QuantityColumn column = QuantityColumn::of(m_own, u"cadprod"_s, u"quota"_s);
    UnfitFigures unfit(u"cadprod.quota"_s);
    GuardedWrites writes(m_own, u"cadprod"_s, u"codprod"_s, u"quota"_s, column);
    for (const ProductQuota& p : m_products) {
        const double stored = column.stored(p.quota);
        if (!column.fits(stored))
            unfit.product(p.codprod);
        else if (const QString read = m_stored.at(p.stored);
                 !read.isEmpty() && column.stored(read.toDouble()) != stored)
            writes.add(p.codprod, read, stored, p.codprod);
        m_ctx.yield.breathe();
    }
    writes.flush();
    if (!writes.skipped().isEmpty())
        m_ctx.log.append(u"Cota não gravada em "_s + QString::number(writes.skipped().size()) +
                         u" produto(s) alterado(s) durante a conferência, corrigida(s) na próxima: "_s +
                         codeList(writes.skipped()));
    unfit.raiseIfAny();

    m_ctx.log.append(u"ESTOQUE CONFERIDO 2 "_s + m_ctx.formats.dateTime(m_ctx.clock.now()));
}

void RecalcularEstoque2(JobContext& ctx)
{
    // Figures are read and written on a session of the job's own: a job
    // that runs nested while this one breathes has the main connection to
    // itself.
    Connection own(ctx.db.settings());
    QuotaPass pass(ctx, own);
    pass.announce();
    pass.readQuotas();
    StockScan(own).run({.quota = &pass});
    pass.finish();
}

} // namespace sentinora
