// The branch stock part of ShopReference: estoquef as the branch
// recalculation must leave it, worked out on a copy of its rows.
#include "ShopReference.h"
#include "core/Errors.h"

#include <QSet>
#include <algorithm>
#include <tuple>

using namespace Qt::StringLiterals;

namespace sentinora::test {
namespace {

using Row = ShopReference::Row;

qint64 amount(const QVariant& v)
{
    // Each file's anonymous namespace is separate, so this file keeps its own copy of the
    // conversion, with the same ten-thousandths rounding.
    return v.isNull() ? 0 : qRound64(v.toDouble() * 10000);
}

bool is(const QVariant& v, const QString& text)
{
    return !v.isNull() && v.toString().compare(text, Qt::CaseInsensitive) == 0;
}

// This is a working copy of one estoquef row, with its id taken from codestfil.
struct StockRow
{
    int id;
    std::optional<int> branch;
    int product;
    Quantity qt;
};

} // namespace

QList<ShopReference::BranchRow> ShopReference::storedBranchStock(Connection& db)
{
    // The columns are read by position: branch, product, quantity.
    const ResultSet rows = db.query({u"select CodFilial, CodProd, qt from estoquef"_s});
    QList<BranchRow> result;
    for (int i = 0; i < rows.rowCount(); ++i) {
        const QVariant branch = rows.value(i, 0);
        const QVariant qt = rows.value(i, 2);
        result.append({branch.isNull() ? std::nullopt : std::optional<int>(branch.toInt()),
                       rows.value(i, 1).toInt(), qt.isNull() ? Quantity() : Quantity(amount(qt))});
    }
    // The rows are sorted with BranchRow's ordering so they can be compared directly with
    // branchStock().
    std::sort(result.begin(), result.end());
    return result;
}

QList<ShopReference::BranchRow> ShopReference::branchStock(const QMap<int, Quantity>& qtestoque) const
{
    QList<StockRow> rows;
    int lastId = 0;
    for (const Row& r : m_branchRows.rows) {
        const QVariant branch = r.value(u"codfilial"_s);
        const QVariant qt = r.value(u"qt"_s);
        rows.append({r.value(u"codestfil"_s).toInt(),
                     branch.isNull() ? std::nullopt : std::optional<int>(branch.toInt()),
                     r.value(u"codprod"_s).toInt(), qt.isNull() ? Quantity() : Quantity(amount(qt))});
        // Rows created later are numbered above the highest id read.
        lastId = std::max(lastId, rows.last().id);
    }
    // Sorting by id makes rowsOf() list a product's rows from the lowest id, which decides the row
    // kept and the row dropped as a duplicate.
    std::sort(rows.begin(), rows.end(), [](const StockRow& a, const StockRow& b) { return a.id < b.id; });
    auto product = [&](int code) { return m_products.find(code); };

    // Not for resale: 0 everywhere. Rows of branches the company does not
    // have go.
    for (StockRow& r : rows) {
        // A product missing from cadprod keeps its quantity.
        if (const Row* p = product(r.product); p && is(p->value(u"revenda"_s), u"N"_s))
            r.qt = 0;
    }
    QSet<int> companies;
    for (const Row& c : m_companies.rows)
        companies.insert(c.value(u"codempresa"_s).toInt());
    rows.removeIf([&](const StockRow& r) {
        // With no company rows at all, every row goes. Otherwise rows with no branch stay, and
        // rows of an unknown branch are removed.
        return companies.isEmpty() || (r.branch && !companies.contains(*r.branch));
    });
    // Branches are processed in order of first appearance by id. Only branches that still have
    // rows are processed, so branch 1 gets the main-branch treatment only if it has rows.
    QList<int> branches;
    for (const StockRow& r : rows) {
        if (r.branch && !branches.contains(*r.branch))
            branches.append(*r.branch);
    }

    auto rowsOf = [&](int p, int b) {
        QList<qsizetype> found;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // An empty branch never equals a branch number, so rows with no branch are never found
            // here.
            if (rows[i].product == p && rows[i].branch == b)
                found.append(i);
        }
        return found;
    };
    auto transfers = [&](int p, const QString& side, int b, auto&& when) {
        qint64 sum = 0;
        for (const Row* item : m_branchTransferItems.ofProduct(p)) {
            const Row* h = m_branchTransfers.find(item->value(u"codtransferencia"_s));
            // The branch column is compared as text with the branch number. The day is the
            // header's dtbaixa and the time is the item's hrbaixa.
            if (h && is(item->value(side), QString::number(b)) &&
                when(h->value(u"dtbaixa"_s).toDate(), item->value(u"hrbaixa"_s)))
                sum += amount(item->value(u"qt"_s));
        }
        return sum;
    };
    auto purchases = [&](int p, int b, auto&& when) {
        qint64 sum = 0;
        for (const Row* item : m_invoiceInItems.ofProduct(p)) {
            const Row* h = m_invoicesIn.find(item->value(u"numtransent"_s));
            // A purchase counts only if its type ends in B, it belongs to the branch and it has
            // been applied.
            if (h && h->value(u"tipo"_s).toString().endsWith(u'B', Qt::CaseInsensitive) &&
                is(h->value(u"codfilial"_s), QString::number(b)) && !h->value(u"dtatualizacao"_s).isNull() &&
                when(h->value(u"dtentrada"_s).toDate(), h->value(u"hrentrada"_s)))
                sum += amount(item->value(u"qtent"_s));
        }
        return sum;
    };

    for (int b : branches) {
        for (const Row& p : m_products.rows) {
            if (!is(p.value(u"revenda"_s), u"S"_s) || !is(p.value(u"excluido"_s), u"N"_s))
                continue;
            const int code = p.value(u"codprod"_s).toInt();
            const qint64 total = qtestoque.value(code).value_or(0);
            QList<qsizetype> own = rowsOf(code, b);
            if (own.size() > 1) {
                // Only one duplicate goes per pass, so three rows of a product in one branch leave
                // two, and the target becomes the next lowest id.
                rows.removeAt(own.first()); // one duplicate per run: the first
                own = rowsOf(code, b);
            }
            qsizetype target;
            if (!own.isEmpty()) {
                target = own.first();
                // The main branch takes the product's whole stock, and every other branch starts
                // from 0 before its own count and movements are applied.
                rows[target].qt = b == 1 ? total : 0;
            } else {
                rows.append({++lastId, b, code, b == 1 ? total : 0}); // from 0 outside the main branch
                target = rows.size() - 1;
            }
            if (b == 1)
                continue;

            // The latest count: by day, then hour, empty ones last.
            const Row* latest = nullptr;
            const Row* latestHeader = nullptr;
            auto key = [](const Row* h) {
                const QDate d = h->value(u"dtatualiza"_s).toDate();
                const QTime t = h->value(u"hratualiza"_s).toTime();
                return std::tuple(d.isValid(), d, t.isValid(), t);
            };
            for (const Row* item : m_stockCountItems.ofProduct(code)) {
                const Row* h = m_stockCounts.find(item->value(u"codinvent"_s));
                if (!h)
                    continue;
                // A count item whose header is missing is ignored. Two items sharing the latest
                // header moment throw, and that includes two items of the same count.
                if (!latest || key(h) > key(latestHeader)) {
                    latest = item;
                    latestHeader = h;
                } else if (key(h) == key(latestHeader)) {
                    throw Error(u"product %1: two counts share the latest moment"_s.arg(code));
                }
            }
            qint64 qt = *rows[target].qt;
            QDate since; // empty: no count to start from
            // A count is used only for branches 1 to 10. Its column is qt followed by the branch
            // number in two digits, so branch 3 reads qt03.
            if (latest && b >= 1 && b <= 10) {
                const QDate d = latestHeader->value(u"dtatualiza"_s).toDate();
                since = d.isValid() ? d : QDate(1899, 12, 30);
                const QTime hour = latestHeader->value(u"hratualiza"_s).toTime();
                auto sameDayAfter = [&](const QDate& day, const QVariant& time) {
                    // Only documents on the count day and strictly after the count hour are added
                    // here, and an untimed document is never added.
                    return day == since && !time.isNull() && hour.isValid() && time.toTime() > hour;
                };
                qt = amount(latest->value(u"qt%1"_s.arg(b, 2, 10, QChar(u'0'))));
                qt += transfers(code, u"codfilialdestino"_s, b, sameDayAfter);
                qt += purchases(code, b, sameDayAfter);
                qt -= transfers(code, u"codfilialorigem"_s, b, sameDayAfter);
            }
            auto later = [&](const QDate& day, const QVariant&) {
                // Without a count, every valid day is later. With one, only days after the count
                // day are.
                return day.isValid() && (!since.isValid() || day > since);
            };
            qt += transfers(code, u"codfilialdestino"_s, b, later);
            qt -= transfers(code, u"codfilialorigem"_s, b, later);
            // Purchases are added only when a count exists.
            if (since.isValid())
                qt += purchases(code, b, later);
            rows[target].qt = qt;
        }
    }

    // The main branch holds the rest of the product's stock.
    for (const Row& p : m_products.rows) {
        // This step also covers resale products with excluido other than N.
        if (!is(p.value(u"revenda"_s), u"S"_s))
            continue;
        const int code = p.value(u"codprod"_s).toInt();
        qint64 others = 0;
        for (const StockRow& r : rows) {
            if (r.product == code && r.branch && *r.branch != 1)
                others += r.qt.value_or(0);
        }
        const QList<qsizetype> main = rowsOf(code, 1);
        // The main row receives the total minus what the other branches hold; rows with no branch
        // are not subtracted. For example, a total of 100 with 30 in branch 2 and 20 in branch 3
        // leaves 50 in branch 1.
        if (!main.isEmpty())
            rows[main.first()].qt = qtestoque.value(code).value_or(0) - others;
    }

    QList<BranchRow> result;
    for (const StockRow& r : rows)
        result.append({r.branch, r.product, r.qt});
    // The result is sorted the same way as storedBranchStock() so the two lists compare directly.
    std::sort(result.begin(), result.end());
    return result;
}

} // namespace sentinora::test
