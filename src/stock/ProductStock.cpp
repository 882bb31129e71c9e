#include "ProductStock.h"

#include "GuardedWrites.h"
#include "LedgerSources.h"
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

struct Product
{
    qint64 codprod;
    QString stored; // as read before the movements; empty: never written
    bool counted = false;
    std::optional<qint32> latestCount{}; // the latest inventory day
};

// Sets the stock of the inactive products to 0, a batch of codes at a time;
// each statement checks again that the product is still inactive.
void zeroStocks(Connection& db, const QStringList& codes)
{
    executeInBatches(db, u"update cadprod set qtestoque=0 where codprod in ("_s, codes,
                     u") and (revenda<>'S' or excluido='S')"_s);
}

// Everything the fold needs from the database: the active products with
// their stored stock, and their ledger rows in ledger order.
struct Ledger
{
    std::vector<Product> products; // by code
    std::vector<LedgerEntry> entries;
};

Ledger readLedger(Connection& db)
{
    Ledger ledger;
    QStringList inactive;
    // The stocks are read before any movement, so that a sale made after a
    // product's read is either in its ledger and its stock, or changes the
    // stock the write is guarded by.
    scanProducts(db, u"qtestoque"_s, [&](const ScannedProduct& p) {
        if (p.active)
            ledger.products.push_back({.codprod = p.codprod, .stored = p.stored});
        else if (p.inactive && (p.stored.isEmpty() || p.stored.toDouble() != 0.0))
            inactive.append(QString::number(p.codprod));
    });
    std::sort(ledger.products.begin(), ledger.products.end(),
              [](const Product& a, const Product& b) { return a.codprod < b.codprod; });
    zeroStocks(db, inactive);

    QHash<qint64, quint32> index;
    index.reserve(qsizetype(ledger.products.size()));
    for (size_t i = 0; i < ledger.products.size(); ++i)
        index.insert(ledger.products[i].codprod, quint32(i));

    LedgerSources sources(db);
    const LedgerSources::Days days = sources.days();
    // Collected in blocks: a list that grows by copies would hold its old
    // and new storage at once, half as much again at its peak.
    std::deque<LedgerEntry> collected;
    sources.inventories(
        [&](qint64 codprod, std::optional<qint32> day) {
            const auto it = index.constFind(codprod);
            if (it == index.cend())
                return;
            Product& p = ledger.products[*it];
            p.counted = true;
            if (day && (!p.latestCount || *day > *p.latestCount))
                p.latestCount = day;
        },
        [&](qint64 codprod, const LedgerEntry& e) {
            const auto it = index.constFind(codprod);
            if (it != index.cend()) {
                collected.push_back(e);
                collected.back().product = *it;
            }
        });

    // Each product's period starts on its latest inventory's day (its whole
    // history when that inventory has no date) or, never counted, on
    // 1 January 2000, and ends on the server's today.
    std::vector<qint32> firstDay(ledger.products.size());
    for (size_t i = 0; i < ledger.products.size(); ++i) {
        const Product& p = ledger.products[i];
        firstDay[i] = !p.counted ? days.firstOf2000 : p.latestCount.value_or(days.zeroDate);
    }
    const auto inPeriod = [&](quint32 product, qint32 day) {
        return day >= firstDay[product] && day <= days.today;
    };
    std::erase_if(collected, [&](const LedgerEntry& e) { return !inPeriod(e.product, e.day); });
    sources.movements([&](qint64 codprod, const LedgerEntry& e) {
        const auto it = index.constFind(codprod);
        if (it != index.cend() && inPeriod(*it, e.day)) {
            collected.push_back(e);
            collected.back().product = *it;
        }
    });
    // Into one list for the sort, each block freed as soon as it is moved.
    ledger.entries.reserve(collected.size());
    while (!collected.empty()) {
        ledger.entries.push_back(collected.front());
        collected.pop_front();
    }
    std::sort(ledger.entries.begin(), ledger.entries.end());
    return ledger;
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

void RecalcularEstoque(JobContext& ctx)
{
    ctx.log.append(u" "_s);
    ctx.log.append(u"INICIO CONFERENCIA ESTOQUE "_s + ctx.formats.dateTime(ctx.clock.now()));

    try {
        ctx.db.execute({u"FLUSH HOSTS;"_s});
    } catch (const Error&) {
        // Needs a privilege the account may lack; the run does not depend on it.
    }
    // The parameters row is read as the shop system always has; none of its
    // columns is used, but a database without the table fails here.
    ctx.db.query({u"select * from cadparametos"_s});

    // The run reads and writes on a session of its own: a job that runs
    // nested while this one breathes has the main connection to itself.
    Connection own(ctx.db.settings());
    const Ledger ledger = readLedger(own);
    const QuantityColumn column = QuantityColumn::of(own, u"cadprod"_s, u"qtestoque"_s);
    UnfitFigures unfit(u"cadprod.qtestoque"_s);
    QList<qint64> emptyCounts;
    GuardedWrites writes(own, u"cadprod"_s, u"codprod"_s, u"qtestoque"_s, column);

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
        else if (!p.stored.isEmpty() && column.stored(p.stored.toDouble()) != stored)
            writes.add(p.codprod, p.stored, stored, p.codprod);
    };

    const qsizetype count = qsizetype(ledger.products.size());
    ctx.gauge.setRange(0, int(count));
    const LedgerEntry* entry = ledger.entries.data();
    const LedgerEntry* const end = entry + ledger.entries.size();
    qsizetype chunk = 0;
    for (qsizetype from = 0; from < count; from += chunk) {
        chunk = nextChunkSize(chunk);
        const qsizetype to = std::min(count, from + chunk);
        for (qsizetype i = from; i < to; ++i) {
            const Product& p = ledger.products[size_t(i)];
            while (entry != end && entry->product < quint32(i))
                ++entry;
            const LedgerEntry* const first = entry;
            while (entry != end && entry->product == quint32(i))
                ++entry;
            settle(p, first, entry);
            ctx.gauge.setPosition(int(i) + 1);
            ctx.yield.breathe();
        }
        writes.flush();
    }

    if (!writes.skipped().isEmpty())
        ctx.log.append(u"Estoque não gravado em "_s + QString::number(writes.skipped().size()) +
                       u" produto(s) alterado(s) durante a conferência, corrigido(s) na próxima: "_s +
                       codeList(writes.skipped()));
    if (!emptyCounts.isEmpty())
        ctx.log.append(u"Estoque mantido em "_s + QString::number(emptyCounts.size()) +
                       u" produto(s) com a contagem vazia no último inventário: "_s + codeList(emptyCounts));
    // Every stock that fits is written; the run fails on the others.
    unfit.raiseIfAny();

    ctx.log.append(u"ESTOQUE CONFERIDO "_s + ctx.formats.dateTime(ctx.clock.now()));
}

} // namespace sentinora
