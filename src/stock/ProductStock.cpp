#include "ProductStock.h"

#include "GuardedWrites.h"
#include "ProductScan.h"
#include "QuantityColumn.h"
#include "StockBalance.h"
#include "StockChunks.h"
#include "UnfitFigures.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/JobContext.h"
#include "core/JobServices.h"
#include "core/RegionalFormats.h"
#include "db/Connection.h"

#include <QHash>
#include <algorithm>
#include <deque>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace sentinora {
namespace {

// Sets the stock of the inactive products to 0, a batch of codes at a time;
// each statement checks again that the product is still inactive.
void zeroStocks(Connection& db, const QStringList& codes)
{
    executeInBatches(db, u"update cadprod set qtestoque=0 where codprod in ("_s, codes,
                     u") and (revenda<>'S' or excluido='S')"_s);
}

// The outcome of one product's ledger.
struct Fold
{
    StockBalance balance;
    bool overflow = false;
    bool emptyCount = false; // the count that sets the balance is empty
};

Fold fold(const LedgerEntry* first, const LedgerEntry* last)
{
    Fold f;
    for (const LedgerEntry* e = first; e != last;) {
        // The lines of one document for the product are one movement.
        double amount = e->amount;
        const LedgerEntry* next = e + 1;
        if (e->source != LedgerEntry::Inventory) {
            long double sum = e->amount;
            for (; next != last && next->sameDocument(*e); ++next)
                sum += next->amount;
            amount = double(sum);
        }
        try {
            if (e->source == LedgerEntry::Inventory || (e->count && amount == 0.0)) {
                // The count replaces whatever came before it.
                f.emptyCount = e->emptyCount;
                f.balance.set(amount);
            } else {
                f.balance.add(amount);
            }
        } catch (const Error&) {
            // Beyond any balance: this product's stock stays as it is.
            f.overflow = true;
            break;
        }
        e = next;
    }
    return f;
}

} // namespace

ProductStockPass::ProductStockPass(JobContext& ctx, Connection& own) : m_ctx(ctx), m_own(own) {}

ProductStockPass::~ProductStockPass() = default;

void ProductStockPass::announce()
{
    m_ctx.log.append(u" "_s);
    m_ctx.log.append(u"INICIO CONFERENCIA ESTOQUE "_s + m_ctx.formats.dateTime(m_ctx.clock.now()));
}

void ProductStockPass::start()
{
    try {
        m_ctx.db.execute({u"FLUSH HOSTS;"_s});
    } catch (const Error&) {
        // Needs a privilege the account may lack; the run does not depend on it.
    }
    // The parameters row is read as the shop system always has; none of its
    // columns is used, but a database without the table fails here.
    m_ctx.db.query({u"select * from cadparametos"_s});

    QStringList inactive;
    // The stocks are read before any movement, so that a sale made after a
    // product's read is either in its ledger and its stock, or changes the
    // stock the write is guarded by.
    scanProducts(m_own, u"qtestoque"_s, [&](const ScannedProduct& p) {
        if (p.active)
            m_products.push_back({.codprod = p.codprod, .stored = m_stored.add(p.stored)});
        else if (p.inactive && (p.stored.isEmpty() || p.stored.toDouble() != 0.0))
            inactive.append(QString::number(p.codprod));
    });
    std::sort(m_products.begin(), m_products.end(),
              [](const Product& a, const Product& b) { return a.codprod < b.codprod; });
    zeroStocks(m_own, inactive);

    std::vector<qint64> codes;
    codes.reserve(m_products.size());
    for (const Product& p : m_products)
        codes.push_back(p.codprod);
    m_index = ProductIndex(codes);
    m_buckets.resize((m_products.size() >> bucketBits) + 1);
    m_days = StockScan(m_own).days();
}

void ProductStockPass::countLine(const StockCountLine& line)
{
    const quint32 it = m_index.find(line.codprod);
    if (it == ProductIndex::none)
        return;
    Product& p = m_products[it];
    p.counted = true;
    if (line.day && (!p.latestCount || *line.day > *p.latestCount))
        p.latestCount = line.day;
    if (!line.day)
        return; // an inventory without a date is in no ledger
    // The literal origin makes every line a count.
    collect({line.coditem, line.qt.value_or(0.0), *line.day, line.seconds.value_or(LedgerEntry::noTime), it,
             LedgerEntry::Inventory, true, !line.qt.has_value()});
}

void ProductStockPass::countsRead()
{
    // Each product's period starts on its latest inventory's day (its whole
    // history when that inventory has no date) or, never counted, on
    // 1 January 2000, and ends on the server's today.
    m_firstDay.resize(m_products.size());
    for (size_t i = 0; i < m_products.size(); ++i) {
        const Product& p = m_products[i];
        m_firstDay[i] = !p.counted ? m_days.firstOf2000 : p.latestCount.value_or(m_days.zeroDate);
    }
    for (std::deque<LedgerEntry>& bucket : m_buckets)
        std::erase_if(bucket, [&](const LedgerEntry& e) {
            return e.day < m_firstDay[e.product] || e.day > m_days.today;
        });
}

void ProductStockPass::movement(qint64 codprod, const LedgerEntry& entry)
{
    const quint32 it = m_index.find(codprod);
    if (it == ProductIndex::none || entry.day < m_firstDay[it] || entry.day > m_days.today)
        return;
    LedgerEntry e = entry;
    e.product = it;
    collect(e);
}

void ProductStockPass::finish()
{
    const QuantityColumn column = QuantityColumn::of(m_own, u"cadprod"_s, u"qtestoque"_s);
    UnfitFigures unfit(u"cadprod.qtestoque"_s);
    QList<qint64> emptyCounts;
    GuardedWrites writes(m_own, u"cadprod"_s, u"codprod"_s, u"qtestoque"_s, column);

    // A product without ledger rows gets no value, and an empty stock is
    // left empty: either keeps what it holds.
    const auto settle = [&](const Product& p, const LedgerEntry* first, const LedgerEntry* last) {
        if (first == last)
            return;
        const Fold f = fold(first, last);
        const double stored = f.overflow ? 0.0 : column.stored(f.balance.value());
        if (f.overflow || !column.fits(stored))
            unfit.product(p.codprod);
        else if (f.emptyCount)
            emptyCounts.append(p.codprod);
        else if (const QString read = m_stored.at(p.stored);
                 !read.isEmpty() && column.stored(read.toDouble()) != stored)
            writes.add(p.codprod, read, stored, p.codprod);
    };

    const qsizetype count = qsizetype(m_products.size());
    m_ctx.gauge.setRange(0, int(count));
    std::vector<LedgerEntry> bucket; // the block of products being folded
    const LedgerEntry* entry = nullptr;
    const LedgerEntry* end = nullptr;
    qsizetype chunk = 0;
    for (qsizetype from = 0; from < count; from += chunk) {
        chunk = nextChunkSize(chunk);
        const qsizetype to = std::min(count, from + chunk);
        for (qsizetype i = from; i < to; ++i) {
            if ((i & ((1 << bucketBits) - 1)) == 0) {
                std::deque<LedgerEntry>& block = m_buckets[size_t(i >> bucketBits)];
                bucket.assign(block.cbegin(), block.cend());
                std::deque<LedgerEntry>().swap(block);
                std::sort(bucket.begin(), bucket.end());
                entry = bucket.data();
                end = entry + bucket.size();
            }
            const Product& p = m_products[size_t(i)];
            while (entry != end && entry->product < quint32(i))
                ++entry;
            const LedgerEntry* const first = entry;
            while (entry != end && entry->product == quint32(i))
                ++entry;
            settle(p, first, entry);
            m_ctx.gauge.setPosition(int(i) + 1);
            m_ctx.yield.breathe();
        }
        writes.flush();
    }

    if (!writes.skipped().isEmpty())
        m_ctx.log.append(u"Estoque não gravado em "_s + QString::number(writes.skipped().size()) +
                         u" produto(s) alterado(s) durante a conferência, corrigido(s) na próxima: "_s +
                         codeList(writes.skipped()));
    if (!emptyCounts.isEmpty())
        m_ctx.log.append(u"Estoque mantido em "_s + QString::number(emptyCounts.size()) +
                         u" produto(s) com a contagem vazia no último inventário: "_s +
                         codeList(emptyCounts));
    // Every stock that fits is written; the run fails on the others.
    unfit.raiseIfAny();

    m_ctx.log.append(u"ESTOQUE CONFERIDO "_s + m_ctx.formats.dateTime(m_ctx.clock.now()));
}

void ProductStockPass::runAlone()
{
    start();
    StockScan(m_own).run({.ledger = this});
    finish();
}

void RecalcularEstoque(JobContext& ctx)
{
    // The run reads and writes on a session of its own: a job that runs
    // nested while this one breathes has the main connection to itself.
    Connection own(ctx.db.settings());
    ProductStockPass pass(ctx, own);
    pass.announce();
    pass.runAlone();
}

} // namespace sentinora
