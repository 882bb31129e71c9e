#include "BranchStockPass.h"

#include "BranchRowWrites.h"
#include "BranchStockStatements.h"
#include "StockChunks.h"
#include "StockValues.h"
#include "core/JobContext.h"
#include "core/JobServices.h"

#include <QDate>
#include <QHash>
#include <QSqlQuery>
#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace sentinora {
namespace {

namespace S = BranchStockStatements;

// A product's latest inventory: its moment and the branch's count.
struct Count
{
    QDate day;
    QString hour;
    double quantity;
};

using Totals = std::array<double, S::PurchasesAfter + 1>;

// Each product's rows in the branch, oldest first.
QHash<qint64, QList<qint64>> rowsByProduct(Connection& db, const QString& branch, qint64 first, qint64 last)
{
    QHash<qint64, QList<qint64>> rows;
    db.forEachRow(S::branchRows(branch, first, last), [&](const QSqlQuery& row) {
        rows[row.value(1).toLongLong()].append(row.value(0).toLongLong());
    });
    return rows;
}

// The latest inventory of each product that has one.
QHash<qint64, Count> latestCounts(Connection& db, const QString& counted)
{
    QHash<qint64, Count> counts;
    db.forEachRow(S::inventoryItems(counted), [&](const QSqlQuery& row) {
        const qint64 code = row.value(0).toLongLong();
        if (!counts.contains(code))
            counts.insert(code, {dateOrZero(row.value(1)), timeText(row.value(2)), row.value(3).toDouble()});
    });
    return counts;
}

// Puts the counted products' inventory moments in filial_contagem.
void storeMoments(Connection& db, const QHash<qint64, Count>& counts)
{
    db.execute({u"delete from filial_contagem"_s});
    QStringList values;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // The hour keeps only digits and colons.
        values.append(u'(' + QString::number(it.key()) + u",'"_s + it->day.toString(u"yyyy-MM-dd"_s) +
                      u"','"_s + it->hour + u"')"_s);
    }
    executeInBatches(db, u"insert into filial_contagem (codprod, dia, hora) values "_s, values);
}

QHash<qint64, Totals> movementTotals(Connection& db, const QString& branch)
{
    QHash<qint64, Totals> totals;
    db.forEachRow(S::movementSums(branch), [&](const QSqlQuery& row) {
        const qint64 code = row.value(0).toLongLong();
        auto it = totals.find(code);
        if (it == totals.end())
            it = totals.insert(code, Totals{});
        (*it)[size_t(row.value(1).toInt())] = row.value(2).toDouble();
    });
    return totals;
}

} // namespace

// A branch's inventory counts and movement totals, read for every product
// at once: one pass over the inventories and the movement tables per
// branch, whatever the number of chunks.
struct BranchStockPass::BranchFigures
{
    QHash<qint64, Count> counts;
    QHash<qint64, Totals> totals;
};

BranchStockPass::BranchStockPass(JobContext& ctx)
    : m_ctx(ctx), m_own(ctx.db.settings()), m_column(QuantityColumn::of(m_own, u"estoquef"_s, u"qt"_s))
{
    m_own.execute(S::createCountTable());
    m_own.execute(S::createNewQuantityTable());
}

std::vector<BranchStockPass::Product> BranchStockPass::sortedProducts(const SqlLines& list)
{
    const ResultSet rows = m_ctx.db.query(list);
    std::vector<Product> products;
    products.reserve(size_t(rows.rowCount()));
    const int codprod = rows.column(u"codprod"_s);
    const int qtestoque = rows.column(u"qtestoque"_s);
    for (int i = 0; i < rows.rowCount(); ++i)
        products.push_back({rows.value(i, codprod).toLongLong(), rows.value(i, qtestoque).toDouble()});
    std::stable_sort(products.begin(), products.end(),
                     [](const Product& a, const Product& b) { return a.code < b.code; });
    return products;
}

void BranchStockPass::rebuildBranch(const QVariant& branch)
{
    const QString b = QString::number(branch.toLongLong());
    const std::vector<Product> products = sortedProducts(S::activeProducts());
    const int count = int(products.size());
    m_ctx.gauge.setRange(0, count);
    BranchFigures figures;
    if (b != u"1"_s) {
        figures.counts = latestCounts(m_own, S::countedInBranch(b));
        storeMoments(m_own, figures.counts);
        figures.totals = movementTotals(m_own, b);
    }
    qsizetype chunk = 0;
    for (size_t from = 0; from < products.size(); from += size_t(chunk)) {
        chunk = nextChunkSize(chunk);
        const size_t to = std::min(products.size(), from + size_t(chunk)) - 1;
        rebuildChunk(b, products, from, to, figures);
        for (size_t i = from; i <= to; ++i) {
            m_ctx.gauge.setPosition(int(i) + 1);
            m_ctx.yield.breathe();
            // The gauge shows the next product, and stays on the last at the end.
            m_ctx.gauge.setPosition(std::min(int(i) + 2, count));
            m_ctx.yield.breathe();
        }
    }
}

void BranchStockPass::rebuildChunk(const QString& b, const std::vector<Product>& products, size_t from,
                                   size_t to, const BranchFigures& figures)
{
    const qint64 first = products[from].code;
    const qint64 last = products[to].code;
    const bool mainBranch = b == u"1"_s;
    QHash<qint64, QList<qint64>> rows = rowsByProduct(m_own, b, first, last);
    const QHash<qint64, Count>& counts = figures.counts;
    const QHash<qint64, Totals>& totals = figures.totals;

    BranchRowWrites writes(m_own, m_column);
    // Each step as the row would hold it; a step the column cannot hold
    // leaves the row as it was. A step that adds nothing keeps the value the
    // previous step stored as it is: the column holds it unchanged. Working
    // that out again for each of the many empty totals took half of the
    // job's own processor time at 100,000 products.
    bool fits = true;
    const auto store = [&](double value) {
        const double stored = m_column.stored(value);
        fits = fits && m_column.fits(stored);
        return stored;
    };
    const auto step = [&](double value, double change) {
        return change == 0.0 ? value : store(value + change);
    };
    for (size_t i = from; i <= to; ++i) {
        const Product& product = products[i];
        QList<qint64>& ids = rows[product.code];
        // One duplicate goes per run: the oldest row.
        if (ids.size() > 1)
            writes.remove(ids.takeFirst());
        // A new row starts with the product's whole stock, whatever the branch.
        fits = true;
        double value = store((ids.isEmpty() || mainBranch) ? product.qtestoque : 0.0);
        if (!mainBranch) {
            const Totals sums = totals.value(product.code, Totals{});
            const auto counted = counts.constFind(product.code);
            if (counted != counts.cend()) {
                value = store(counted->quantity);
                value = step(value, sums[S::TransfersInSameDay]);
                value = step(value, sums[S::PurchasesSameDay]);
                value = step(value, -sums[S::TransfersOutSameDay]);
            }
            value = step(value, sums[S::TransfersInAfter]);
            value = step(value, -sums[S::TransfersOutAfter]);
            // Purchases count only after an inventory.
            if (counted != counts.cend())
                value = step(value, sums[S::PurchasesAfter]);
        }
        if (!fits)
            m_unfit.product(product.code, b);
        else if (ids.isEmpty())
            writes.insert(product.code, value, b);
        else
            writes.set(ids.first(), value);
    }
    writes.flush();
}

void BranchStockPass::rebuildMainBranch()
{
    const std::vector<Product> products = sortedProducts(S::resaleProducts());
    const int count = int(products.size());
    if (count > 0)
        m_ctx.gauge.setRange(0, count);
    qsizetype chunk = 0;
    for (size_t from = 0; from < products.size(); from += size_t(chunk)) {
        chunk = nextChunkSize(chunk);
        const size_t to = std::min(products.size(), from + size_t(chunk)) - 1;
        rebuildMainChunk(products, from, to);
        for (size_t i = from; i <= to; ++i) {
            m_ctx.gauge.setPosition(std::min(int(i) + 2, count));
            m_ctx.yield.breathe();
        }
    }
}

void BranchStockPass::rebuildMainChunk(const std::vector<Product>& products, size_t from, size_t to)
{
    const qint64 first = products[from].code;
    const qint64 last = products[to].code;
    QHash<qint64, double> others;
    m_own.forEachRow(S::otherBranchesTotals(first, last), [&](const QSqlQuery& row) {
        others.insert(row.value(0).toLongLong(), row.value(1).toDouble());
    });
    const QHash<qint64, QList<qint64>> rows = rowsByProduct(m_own, u"1"_s, first, last);

    BranchRowWrites writes(m_own, m_column);
    for (size_t i = from; i <= to; ++i) {
        const Product& product = products[i];
        // A product without a main-branch row gets none: a row is never
        // written without its product and branch. The result may be negative.
        const auto row = rows.constFind(product.code);
        if (row == rows.cend())
            continue;
        const double value = m_column.stored(product.qtestoque - others.value(product.code, 0.0));
        if (m_column.fits(value))
            writes.set(row->first(), value);
        else
            m_unfit.product(product.code, u"1"_s);
    }
    writes.flush();
}

} // namespace sentinora
