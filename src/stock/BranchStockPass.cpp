#include "BranchStockPass.h"

#include "BranchSources.h"
#include "ProductScan.h"
#include "core/ActivityLog.h"
#include "core/JobContext.h"
#include "core/JobServices.h"

#include <QDate>
#include <QSet>
#include <algorithm>
#include <tuple>

using namespace Qt::StringLiterals;

namespace sentinora {
namespace {

constexpr qint64 mainBranch = 1;

// Rows per statement of the deletes and inserts.
constexpr qsizetype batchRows = 200;

// An inventory without a date stands for 30 December 1899.
qint32 zeroDate()
{
    return qint32(QDate(1899, 12, 30).toJulianDay() - 1721060);
}

// The order in which the latest inventory item of a product is chosen: the
// latest day, then hour (an empty one before any other), then the item
// entered first.
bool later(const StockCountLine& a, const BranchStockPass::Count& b, bool bHasDay)
{
    const bool aHasDay = a.day.has_value();
    if (aHasDay != bHasDay)
        return aHasDay;
    if (aHasDay && *a.day != b.day)
        return *a.day > b.day;
    if (a.seconds.has_value() != b.seconds.has_value())
        return a.seconds.has_value();
    if (a.seconds && *a.seconds != *b.seconds)
        return *a.seconds > *b.seconds;
    return a.coditem < b.coditem;
}

bool isZero(const QString& stored)
{
    return !stored.isEmpty() && stored.toDouble() == 0.0;
}

} // namespace

BranchStockPass::BranchStockPass(JobContext& ctx, Connection& own)
    : m_ctx(ctx), m_own(own), m_column(QuantityColumn::of(m_own, u"estoquef"_s, u"qt"_s)),
      m_writes(m_own, u"estoquef"_s, u"codestfil"_s, u"qt"_s, m_column)
{
}

void BranchStockPass::readProducts()
{
    m_products.clear();
    m_notResale.clear();
    scanProducts(m_own, u"qtestoque"_s, [&](const ScannedProduct& p) {
        if (p.resale)
            m_products.push_back({p.codprod, p.stored.toDouble(), p.active});
        else if (p.notResale)
            m_notResale.insert(p.codprod, true);
    });
    std::sort(m_products.begin(), m_products.end(),
              [](const Product& a, const Product& b) { return a.code < b.code; });
}

void BranchStockPass::prepare()
{
    readProducts();
    BranchSources sources(m_own);
    const std::optional<QList<qint64>> companies = sources.companies();
    const QSet<qint64> known =
        companies ? QSet<qint64>(companies->cbegin(), companies->cend()) : QSet<qint64>();
    QStringList zero;
    QStringList unknown;
    sources.stockRows([&](const BranchSources::StockRow& r) {
        const QString id = QString::number(r.codestfil);
        // A row without a branch number belongs to no branch: it is kept.
        if (r.branch && companies && !known.contains(*r.branch)) {
            unknown.append(id);
            return;
        }
        if (r.codprod && m_notResale.contains(*r.codprod) && !isZero(r.qt))
            zero.append(id);
        if (r.branch)
            m_branches.insert(*r.branch);
        if (r.branch && r.codprod)
            m_stored.push_back({*r.branch, *r.codprod, r.codestfil, m_texts.add(r.qt)});
    });
    std::sort(m_stored.begin(), m_stored.end(), [](const StoredRow& a, const StoredRow& b) {
        return std::tie(a.branch, a.codprod, a.codestfil) < std::tie(b.branch, b.codprod, b.codestfil);
    });
    // Products not for resale hold nothing in any branch.
    executeInBatches(m_own, u"update estoquef set qt=0 where codestfil in ("_s, zero, u")"_s);
    // Each delete checks again that its branch is still unknown.
    executeInBatches(m_own, u"delete from estoquef where codestfil in ("_s, unknown,
                     u") and CodFilial not in (select codempresa from cadempresa)"_s);
}

QList<qint64> BranchStockPass::branches() const
{
    QList<qint64> branches(m_branches.cbegin(), m_branches.cend());
    std::sort(branches.begin(), branches.end());
    return branches;
}

void BranchStockPass::countLine(const StockCountLine& item)
{
    const auto it = m_counts.find(item.codprod);
    if (it != m_counts.end() && !later(item, *it, it->dated))
        return;
    m_counts.insert(item.codprod, {item.day.value_or(zeroDate()), item.seconds, item.coditem,
                                   item.branchCounts, item.day.has_value()});
}

// A counted product takes what moved on its inventory's day after the
// inventory's hour (an empty hour is midnight) and on later days; a
// product never counted takes every completed transfer and no purchase.
BranchStockPass::When BranchStockPass::when(qint64 codprod, std::optional<qint32> day,
                                            std::optional<qint32> seconds, bool counted) const
{
    const auto c = m_counts.constFind(codprod);
    if (c == m_counts.cend())
        return counted ? When::Never : When::After;
    if (!day)
        return When::Never;
    if (*day > c->day)
        return When::After;
    if (*day == c->day && seconds && *seconds > c->seconds.value_or(0))
        return When::SameDay;
    return When::Never;
}

void BranchStockPass::transfer(const BranchTransfer& t)
{
    const When w = when(t.codprod, t.day, t.seconds, false);
    if (w == When::Never)
        return;
    if (t.to)
        m_totals[*t.to][t.codprod][w == When::SameDay ? TransfersInSameDay : TransfersInAfter] += t.qt;
    if (t.from)
        m_totals[*t.from][t.codprod][w == When::SameDay ? TransfersOutSameDay : TransfersOutAfter] += t.qt;
}

void BranchStockPass::purchase(const BranchPurchase& p)
{
    const When w = when(p.codprod, p.day, p.seconds, true);
    if (w != When::Never)
        m_totals[p.branch][p.codprod][w == When::SameDay ? PurchasesSameDay : PurchasesAfter] += p.qt;
}

void BranchStockPass::rebuildBranch(qint64 branch)
{
    const bool isMain = branch == mainBranch;
    const QString b = QString::number(branch);
    const int column = countColumn(b).isEmpty() ? -1 : int(branch) - 1;
    // This branch's rows, by product (as m_products) and age.
    const auto byBranch = [](const StoredRow& row, qint64 b) { return row.branch < b; };
    auto row = std::lower_bound(m_stored.cbegin(), m_stored.cend(), branch, byBranch);
    const auto rowsEnd = std::lower_bound(row, m_stored.cend(), branch + 1, byBranch);
    const QHash<qint64, Totals> totalsOf = m_totals.value(branch);

    // Each step as the row would hold it; a step the column cannot hold
    // leaves the row as it was. A step that adds nothing keeps the value as
    // it is.
    bool fits = true;
    const auto store = [&](double value) {
        const double stored = m_column.stored(value);
        fits = fits && m_column.fits(stored);
        return stored;
    };
    const auto step = [&](double value, long double change) {
        return change == 0 ? value : store(value + double(change));
    };

    std::vector<const Product*> active;
    for (const Product& p : m_products) {
        if (p.active)
            active.push_back(&p);
    }
    const int count = int(active.size());
    m_ctx.gauge.setRange(0, count);
    for (int i = 0; i < count; ++i) {
        const Product& product = *active[size_t(i)];
        m_ctx.gauge.setPosition(i + 1);
        m_ctx.yield.breathe();

        while (row != rowsEnd && row->codprod < product.code)
            ++row;
        auto first = row;
        while (row != rowsEnd && row->codprod == product.code)
            ++row;
        // One duplicate goes per run: the oldest row.
        if (row - first > 1)
            m_deletes.append(QString::number((first++)->codestfil));
        const bool rowless = first == row;
        fits = true;
        double value = 0;
        if (isMain) {
            // The main branch's existing rows are set by the main pass (to
            // this value where that one does not fit); a new one starts with
            // the product's stock.
            value = store(product.qtestoque);
        } else {
            // A branch row starts from 0, a new one too: the product's stock
            // is the main branch's until something moves.
            value = store(0.0);
            const Totals sums = totalsOf.value(product.code, Totals{});
            const auto counted = m_counts.constFind(product.code);
            if (counted != m_counts.cend()) {
                value = store(column < 0 ? 0.0 : counted->counts[size_t(column)]);
                value = step(value, sums[TransfersInSameDay]);
                value = step(value, sums[PurchasesSameDay]);
                value = step(value, -sums[TransfersOutSameDay]);
            }
            value = step(value, sums[TransfersInAfter]);
            value = step(value, -sums[TransfersOutAfter]);
            // Purchases count only after an inventory.
            if (counted != m_counts.cend())
                value = step(value, sums[PurchasesAfter]);
        }
        if (!fits) {
            m_unfit.product(product.code, b);
        } else if (rowless) {
            m_inserts.append(u'(' + QString::number(product.code) + u',' + m_column.sqlText(value) + u',' +
                             b + u')');
        } else if (!isMain) {
            const QString qt = m_texts.at(first->qt);
            if (qt.isEmpty() || m_column.stored(qt.toDouble()) != value)
                m_writes.add(first->codestfil, qt, value, product.code);
        }
        if (m_deletes.size() >= batchRows || m_inserts.size() >= batchRows)
            flushRowChanges();

        // The gauge shows the next product, and stays on the last at the end.
        m_ctx.gauge.setPosition(std::min(i + 2, count));
        m_ctx.yield.breathe();
    }
    flushRowChanges();
    m_writes.flush();
}

void BranchStockPass::flushRowChanges()
{
    executeInBatches(m_own, u"delete from estoquef where codestfil in ("_s, m_deletes, u")"_s);
    executeInBatches(m_own, u"insert into estoquef (codprod, qt, codfilial) values "_s, m_inserts);
    m_deletes.clear();
    m_inserts.clear();
}

void BranchStockPass::rebuildMainBranch()
{
    // What the other branches hold now that they are written, and the main
    // branch's rows with the new ones.
    QHash<qint64, long double> others;
    QHash<qint64, Row> mainRows; // each product's oldest
    BranchSources(m_own).stockRows([&](const BranchSources::StockRow& r) {
        if (!r.branch || !r.codprod)
            return;
        if (*r.branch != mainBranch)
            others[*r.codprod] += r.qt.toDouble();
        else if (!mainRows.contains(*r.codprod))
            mainRows.insert(*r.codprod, {r.codestfil, r.qt});
    });

    const int count = int(m_products.size());
    if (count > 0)
        m_ctx.gauge.setRange(0, count);
    for (int i = 0; i < count; ++i) {
        const Product& product = m_products[size_t(i)];
        // A product without a main-branch row gets none: a row is never
        // written without its product and branch. The result may be negative.
        const auto row = mainRows.constFind(product.code);
        if (row != mainRows.cend()) {
            double value = m_column.stored(product.qtestoque - double(others.value(product.code, 0)));
            if (!m_column.fits(value)) {
                m_unfit.product(product.code, u"1"_s);
                // The row keeps the value of the branch pass: an active
                // product's stock there, otherwise what it held.
                value = m_column.stored(product.qtestoque);
                if (!product.active || !m_column.fits(value))
                    value = row->qt.isEmpty() ? value : m_column.stored(row->qt.toDouble());
            }
            if (row->qt.isEmpty() || m_column.stored(row->qt.toDouble()) != value)
                m_writes.add(row->codestfil, row->qt, value, product.code);
        }
        m_ctx.gauge.setPosition(std::min(i + 2, count));
        m_ctx.yield.breathe();
    }
    m_writes.flush();
}

void BranchStockPass::rebuild()
{
    for (qint64 branch : branches())
        rebuildBranch(branch);
    rebuildMainBranch();
    finish();
}

void BranchStockPass::finish()
{
    if (!m_writes.skipped().isEmpty())
        m_ctx.log.append(u"Estoque de filial não gravado em "_s + QString::number(m_writes.skipped().size()) +
                         u" produto(s) alterado(s) durante a conferência, corrigido(s) na próxima: "_s +
                         codeList(m_writes.skipped()));
    m_unfit.raiseIfAny();
}

} // namespace sentinora
