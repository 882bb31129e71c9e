/*
 * Rebuilds, in plain C++, the product stock and quota that the shop's recalculation jobs must
 * produce, from raw tables loaded once with unfiltered selects. The constructor fills one Table
 * per source table, indexed by header key or by product. stock() and quota() walk every product
 * row and call productStock() or productQuota(). Those methods pull the product's documents
 * through Table::find() and Table::ofProduct() and add or subtract their quantities within a date
 * window. Every quantity goes through amount(), so sums are exact integers in ten-thousandths.
 */
#include "ShopReference.h"

#include "core/Errors.h"

#include <QSet>
#include <algorithm>
#include <tuple>

using namespace Qt::StringLiterals;

namespace sentinora::test {
namespace {

using Row = ShopReference::Row;
using Table = ShopReference::Table;

// Column names are lowered so lookups by lower-case name work whatever case the server reports.
// The index stored for a row is rows.size() taken before the append at the end, which is that
// row's own position.
Table readTable(Connection& db, const QString& name, const QString& key = QString(),
                const QString& product = QString())
{
    const ResultSet rows = db.query({u"select * from "_s + name});
    Table table;
    for (int r = 0; r < rows.rowCount(); ++r) {
        Row row;
        for (int c = 0; c < rows.columns().size(); ++c)
            row.insert(rows.columns().at(c).toLower(), rows.value(r, c));
        if (!key.isEmpty())
            table.byKey.insert(row.value(key).toInt(), table.rows.size());
        // Rows whose product column is NULL are kept in rows but never reached through
        // ofProduct().
        if (!product.isEmpty() && !row.value(product).isNull())
            table.byProduct[row.value(product).toInt()].append(table.rows.size());
        table.rows.append(row);
    }
    return table;
}

QVariant at(const Row& row, const QString& column)
{
    return row.value(column);
}

qint64 amount(const QVariant& v)
{
    // The result is rounded to the nearest ten-thousandth, and NULL counts as 0. For example,
    // 1.23456 gives 12345.6, which rounds to 12346.
    return v.isNull() ? 0 : qRound64(v.toDouble() * 10000);
}

Quantity quantity(const QVariant& v)
{
    // Unlike amount(), this keeps NULL apart from zero as an empty optional.
    return v.isNull() ? Quantity() : Quantity(amount(v));
}

// Text comparisons as the server's collation makes them: without regard to case.
bool is(const QVariant& v, const QString& text)
{
    return !v.isNull() && v.toString().compare(text, Qt::CaseInsensitive) == 0;
}

bool contains(const QVariant& v, const QString& text)
{
    // This is a case-insensitive substring test, and a NULL value never matches.
    return !v.isNull() && v.toString().contains(text, Qt::CaseInsensitive);
}

bool within(const QDate& d, const QDate& from, const QDate& to)
{
    // Both ends are inclusive, and an invalid date, such as one converted from NULL, is never
    // inside.
    return d.isValid() && from <= d && d <= to;
}

QSet<int> codes(const Table& table, const QString& column)
{
    QSet<int> set;
    for (const Row& row : table.rows)
        set.insert(at(row, column).toInt());
    return set;
}

bool known(const QSet<int>& set, const QVariant& code)
{
    return !code.isNull() && set.contains(code.toInt());
}

// A time that is empty compares as no time at all.
bool before(const QVariant& time, const QTime& limit)
{
    // With an invalid limit nothing counts as before, so a missing count time excludes no
    // document.
    return !time.isNull() && limit.isValid() && time.toTime() < limit;
}

// This is the period start used when the chosen count has no valid date.
const QDate zeroDate(1899, 12, 30);

// A product's items of each document, their quantities added.
QMap<int, qint64> perDocument(const Table& items, int codprod, const QString& document, const QString& column)
{
    QMap<int, qint64> sums;
    for (const Row* item : items.ofProduct(codprod))
        sums[at(*item, document).toInt()] += amount(at(*item, column));
    return sums;
}

// One dated movement in productStock()'s ledger. An inventory row replaces the running balance,
// and any other row adds to it.
struct LedgerRow
{
    QDate date;
    QTime time; // invalid: no time, sorts first
    bool inventory;
    qint64 quantity;
    bool emptyCount = false; // an inventory line without its count
};

} // namespace

const Row* ShopReference::Table::find(const QVariant& key) const
{
    // A NULL key never matches, even if a row was indexed under 0.
    if (key.isNull())
        return nullptr;
    const auto it = byKey.constFind(key.toInt());
    // The pointer points into rows and stays valid only while the Table is not changed.
    return it == byKey.cend() ? nullptr : &rows.at(*it);
}

QList<const Row*> ShopReference::Table::ofProduct(int codprod) const
{
    QList<const Row*> result;
    // Rows come back in the order they were read.
    for (qsizetype i : byProduct.value(codprod))
        result.append(&rows.at(i));
    return result;
}

bool ShopReference::BranchRow::operator<(const BranchRow& o) const
{
    // An empty codfilial sorts before any branch, because std::optional orders nullopt first. Ties
    // fall to product, then quantity.
    return std::tie(codfilial, codprod, qt) < std::tie(o.codfilial, o.codprod, o.qt);
}

ShopReference::ShopReference(Connection& db, const QDate& serverToday, const QDate& computerToday)
    : m_serverToday(serverToday), m_computerToday(computerToday)
{
    const QString prod = u"codprod"_s;
    // Header tables get a key column for find(), and item tables get a product column for
    // ofProduct(). Tables with neither are only scanned whole.
    m_products = readTable(db, u"cadprod"_s, prod);
    m_employees = readTable(db, u"cadfunc"_s);
    m_customers = readTable(db, u"cadcliente"_s);
    m_suppliers = readTable(db, u"cadfornec"_s);
    m_cfops = readTable(db, u"cadcfop"_s);
    m_orders = readTable(db, u"pedido"_s, u"numped"_s);
    m_orderItems = readTable(db, u"pedidoitens"_s, {}, prod);
    m_production = readTable(db, u"producao"_s, u"codproducao"_s);
    m_productionItems = readTable(db, u"producaoitens"_s, {}, prod);
    m_goods = readTable(db, u"transferenciamercadoria"_s, u"codtransmerc"_s);
    m_goodsItems = readTable(db, u"transferenciamercadoriaitens"_s, {}, prod);
    m_invoicesOut = readTable(db, u"nfsaidas"_s, u"numtranssaida"_s);
    m_invoiceOutItems = readTable(db, u"nfsaidasitens"_s, {}, prod);
    m_cancelled = readTable(db, u"pedidocanc"_s, {}, prod);
    m_stockCounts = readTable(db, u"cadinventario"_s, u"codinvent"_s);
    m_stockCountItems = readTable(db, u"itensinventario"_s, {}, prod);
    m_invoicesIn = readTable(db, u"nfentradas"_s, u"numtransent"_s);
    m_invoiceInItems = readTable(db, u"nfentradasitens"_s, {}, prod);
    m_exchanges = readTable(db, u"troca"_s, u"codtroca"_s);
    m_exchangeItems = readTable(db, u"trocaitens"_s, {}, prod);
    // The raw-material extract is indexed by codmateria, so ofProduct() finds its rows by the
    // product code.
    m_rawMaterials = readTable(db, u"extratomp"_s, {}, u"codmateria"_s);
    m_quotaCounts = readTable(db, u"inventario"_s, u"codinvent"_s);
    m_quotaCountItems = readTable(db, u"inventarioitens"_s, {}, prod);
    m_branchTransfers = readTable(db, u"tabtransferencia"_s, u"codtransferencia"_s);
    m_branchTransferItems = readTable(db, u"transfitens"_s, {}, prod);
    m_branchRows = readTable(db, u"estoquef"_s);
    m_companies = readTable(db, u"cadempresa"_s);
}

QMap<int, Quantity> ShopReference::storedProducts(const QString& column) const
{
    QMap<int, Quantity> values;
    for (const Row& p : m_products.rows)
        values.insert(at(p, u"codprod"_s).toInt(), quantity(at(p, column)));
    return values;
}

QMap<int, Quantity> ShopReference::stock() const
{
    QMap<int, Quantity> result;
    for (const Row& p : m_products.rows)
        result.insert(at(p, u"codprod"_s).toInt(), productStock(p));
    return result;
}

QMap<int, Quantity> ShopReference::quota() const
{
    QMap<int, Quantity> result;
    for (const Row& p : m_products.rows)
        result.insert(at(p, u"codprod"_s).toInt(), productQuota(p));
    return result;
}

Quantity ShopReference::productStock(const Row& product) const
{
    const QVariant revenda = at(product, u"revenda"_s);
    const QVariant excluido = at(product, u"excluido"_s);
    const Quantity stored = quantity(at(product, u"qtestoque"_s));
    // A product with a non-NULL revenda other than S, or with excluido S, has no stock at all.
    if ((!revenda.isNull() && !is(revenda, u"S"_s)) || is(excluido, u"S"_s))
        return 0;
    // What reaches here has revenda S or NULL. Only revenda S together with excluido N goes on to
    // be recomputed, and every other product keeps its stored value.
    if (!is(revenda, u"S"_s) || !is(excluido, u"N"_s))
        return stored;
    const int p = at(product, u"codprod"_s).toInt();

    // The baseline: the day of the product's latest inventory.
    bool counted = false;
    QDate latest;
    for (const Row* item : m_stockCountItems.ofProduct(p)) {
        if (const Row* h = m_stockCounts.find(at(*item, u"codinvent"_s))) {
            counted = true;
            const QDate d = at(*h, u"dtatualiza"_s).toDate();
            if (d.isValid() && (!latest.isValid() || d > latest))
                latest = d;
        }
    }
    // If no count header exists, the period starts on 2000-01-01. If counts exist but none has a
    // valid date, it starts on zeroDate.
    const QDate from = !counted ? QDate(2000, 1, 1) : latest.isValid() ? latest : zeroDate;
    // The window runs from the baseline day to the server's today, both days included.
    auto inPeriod = [&](const QVariant& v) { return within(v.toDate(), from, m_serverToday); };

    QList<LedgerRow> ledger;
    auto add = [&](const QVariant& date, const QVariant& time, qint64 q, bool inventory = false,
                   bool emptyCount = false) {
        ledger.append({date.toDate(), time.toTime(), inventory, q, emptyCount});
    };

    const QSet<int> employees = codes(m_employees, u"codfunc"_s);
    const QSet<int> customers = codes(m_customers, u"codcli"_s);
    const QMap<int, qint64> sold = perDocument(m_orderItems, p, u"numped"_s, u"qt"_s);
    for (auto it = sold.cbegin(); it != sold.cend(); ++it) {
        const Row* o = m_orders.find(it.key());
        if (!o)
            continue;
        const QVariant tipo = at(*o, u"tipopedido"_s);
        // An order is skipped if it has no type, has type O, is cancelled, does not have
        // estatistica S, or falls outside the period.
        if (tipo.isNull() || is(tipo, u"O"_s) || !at(*o, u"dtcancel"_s).isNull() ||
            !is(at(*o, u"estatistica"_s), u"S"_s) || !inPeriod(at(*o, u"dtpedido"_s)))
            continue;
        // Booked to an employee and sold to a customer: counted once for each.
        if (known(employees, at(*o, u"codfuncdeb"_s)))
            add(at(*o, u"dtpedido"_s), at(*o, u"hrpedido"_s), -it.value());
        if (known(customers, at(*o, u"codcli"_s)))
            add(at(*o, u"dtpedido"_s), at(*o, u"hrpedido"_s), -it.value());
    }
    const QMap<int, qint64> made = perDocument(m_productionItems, p, u"codproducao"_s, u"qt"_s);
    for (auto it = made.cbegin(); it != made.cend(); ++it) {
        const Row* h = m_production.find(it.key());
        if (h && inPeriod(at(*h, u"dtproducao"_s)))
            add(at(*h, u"dtproducao"_s), at(*h, u"hrproducao"_s), it.value());
    }
    for (const Row* item : m_goodsItems.ofProduct(p)) {
        const Row* h = m_goods.find(at(*item, u"codtransmerc"_s));
        if (!h || !inPeriod(at(*h, u"dtfinalizacao"_s)))
            continue;
        // Type E adds the quantity and type S subtracts it. Any other type contributes nothing.
        const int sign = is(at(*h, u"tipo"_s), u"E"_s) ? 1 : is(at(*h, u"tipo"_s), u"S"_s) ? -1 : 0;
        if (sign != 0)
            add(at(*h, u"dtfinalizacao"_s), at(*h, u"hora"_s), sign * amount(at(*item, u"quantidade"_s)));
    }
    QSet<int> returnCodes;
    for (const Row& c : m_cfops.rows) {
        // Only CFOPs whose description holds "devol", in any case, take part in the
        // outgoing-invoice step below.
        if (contains(at(c, u"descricao"_s), u"devol"_s))
            returnCodes.insert(at(c, u"cfop"_s).toInt());
    }
    for (const Row* item : m_invoiceOutItems.ofProduct(p)) {
        const Row* h = m_invoicesOut.find(at(*item, u"numtranssaida"_s));
        const QVariant cfop = at(*item, u"cfop"_s);
        // Code 5000 itself is left out, even when it is in the set.
        if (!h || !at(*h, u"dtcancel"_s).isNull() || !inPeriod(at(*h, u"dtemissao"_s)) ||
            !known(returnCodes, cfop) || cfop.toInt() == 5000)
            continue;
        const qint64 q = amount(at(*item, u"qtsaida"_s));
        // A code above 5000 subtracts the quantity and one below adds it. For example, 5202 with 2
        // units gives -20000.
        add(at(*h, u"dtemissao"_s), at(*h, u"hremissao"_s), cfop.toInt() > 5000 ? -q : q);
    }
    for (const Row* c : m_cancelled.ofProduct(p)) {
        if (inPeriod(at(*c, u"data"_s)))
            add(at(*c, u"data"_s), at(*c, u"hora"_s), amount(at(*c, u"qtde"_s)));
    }
    for (const Row* item : m_stockCountItems.ofProduct(p)) {
        const Row* h = m_stockCounts.find(at(*item, u"codinvent"_s));
        if (h && inPeriod(at(*h, u"dtatualiza"_s)))
            add(at(*h, u"dtatualiza"_s), at(*h, u"hratualiza"_s), amount(at(*item, u"qt"_s)), true,
                at(*item, u"qt"_s).isNull());
    }
    const QSet<int> suppliers = codes(m_suppliers, u"codfornec"_s);
    const QMap<int, qint64> bought = perDocument(m_invoiceInItems, p, u"numtransent"_s, u"qtent"_s);
    for (auto it = bought.cbegin(); it != bought.cend(); ++it) {
        const Row* h = m_invoicesIn.find(it.key());
        // An incoming invoice counts only if it has been applied (dtatualizacao set), comes from a
        // known supplier, lies in the period and has a type ending in B.
        if (h && !at(*h, u"dtatualizacao"_s).isNull() && known(suppliers, at(*h, u"codfornec"_s)) &&
            inPeriod(at(*h, u"dtentrada"_s)) &&
            at(*h, u"tipo"_s).toString().endsWith(u'B', Qt::CaseInsensitive))
            add(at(*h, u"dtentrada"_s), at(*h, u"hrentrada"_s), it.value());
    }
    for (const Row* item : m_exchangeItems.ofProduct(p)) {
        const Row* h = m_exchanges.find(at(*item, u"codtroca"_s));
        if (h && inPeriod(at(*h, u"dttroca"_s)))
            add(at(*h, u"dttroca"_s), at(*h, u"hrtroca"_s), amount(at(*item, u"qtde"_s)));
    }
    for (const Row* m : m_rawMaterials.ofProduct(p)) {
        if (inPeriod(at(*m, u"dtmov"_s)))
            add(at(*m, u"dtmov"_s), at(*m, u"hrmov"_s), amount(at(*m, u"qtde"_s)));
    }

    // !stored tests for emptiness, not for zero: a NULL stock stays NULL, while a stored 0 is
    // still recomputed.
    if (ledger.isEmpty() || !stored)
        return stored;
    std::stable_sort(ledger.begin(), ledger.end(), [](const LedgerRow& a, const LedgerRow& b) {
        // Rows go by day, then untimed before timed, then by time. The sort is stable, so rows at
        // the same moment keep the order in which they were added.
        return std::tuple(a.date, a.time.isValid(), a.time) < std::tuple(b.date, b.time.isValid(), b.time);
    });
    for (qsizetype i = 1; i < ledger.size(); ++i) {
        const LedgerRow& a = ledger[i - 1];
        const LedgerRow& b = ledger[i];
        // After sorting, equal moments sit next to each other, so checking neighbours finds every
        // clash. Two untimed rows also compare equal here.
        if ((a.inventory || b.inventory) && a.date == b.date && a.time == b.time)
            throw Error(u"product %1: an inventory shares its moment with another row"_s.arg(p));
    }
    // The balance starts at 0, so movements before the first in-period inventory are summed from
    // zero. For example, a count of 10 followed by a sale of 3 gives 100000 - 30000 = 70000.
    qint64 balance = 0;
    bool emptyCount = false;
    for (const LedgerRow& row : ledger) {
        // Only the last inventory in the ordering decides whether the result falls back to the
        // stored value.
        if (row.inventory)
            emptyCount = row.emptyCount;
        balance = row.inventory ? row.quantity : balance + row.quantity;
    }
    // A count that was never entered says nothing of the stock: it stays.
    return emptyCount ? stored : balance;
}

Quantity ShopReference::productQuota(const Row& product) const
{
    const Quantity stored = quantity(at(product, u"quota"_s));
    // Only resale products (revenda S) that are not deleted (excluido N) and have a non-NULL quota
    // are recomputed. Every other product keeps its stored value.
    if (!is(at(product, u"revenda"_s), u"S"_s) || !is(at(product, u"excluido"_s), u"N"_s) || !stored)
        return stored;
    const int p = at(product, u"codprod"_s).toInt();

    // The latest applied count of the product.
    const Row* baseline = nullptr;
    const Row* baselineHeader = nullptr;
    for (const Row* item : m_quotaCountItems.ofProduct(p)) {
        const Row* h = m_quotaCounts.find(at(*item, u"codinvent"_s));
        // Only counts whose header has atualizado S can become the baseline.
        if (!h || !is(at(*h, u"atualizado"_s), u"S"_s))
            continue;
        const QDate d = at(*h, u"dtinvent"_s).toDate();
        const QDate best = baselineHeader ? at(*baselineHeader, u"dtinvent"_s).toDate() : QDate();
        // The first applied item is taken as the baseline, and a later one replaces it only if its
        // day is valid and later. An invalid day never wins over a valid one.
        if (!baseline || (d.isValid() && (!best.isValid() || d > best))) {
            baseline = item;
            baselineHeader = h;
        } else if (d == best && (at(*item, u"codinvent"_s) != at(*baseline, u"codinvent"_s) ||
                                 at(*item, u"hrcont"_s) != at(*baseline, u"hrcont"_s))) {
            // A clash is a second count, or a different count hour, on the same day; two invalid
            // days also count as the same day. Items of the same count with the same hour are
            // allowed.
            throw Error(u"product %1: two quota counts share the latest day"_s.arg(p));
        }
    }
    const bool found = baseline != nullptr;
    const QDate counted = found ? at(*baselineHeader, u"dtinvent"_s).toDate() : QDate();
    const QDate day = counted.isValid() ? counted : zeroDate;
    const QTime countTime = found ? at(*baseline, u"hrcont"_s).toTime() : QTime();
    // A count made at 23:59:59 covers its whole day, so the period starts the next day.
    const QDate from = countTime == QTime(23, 59, 59) ? day.addDays(1) : day;
    auto inPeriod = [&](const QVariant& v) {
        const QDate d = v.toDate();
        // With no baseline, every document with a valid date up to the computer's today counts.
        return found ? within(d, from, m_computerToday) : d.isValid() && d <= m_computerToday;
    };
    // Documents of the count's day from before the count time are in the count.
    auto beforeCount = [&](const QVariant& date, const QVariant& time) {
        // Only the count day itself is checked, so when from has moved to the next day this test
        // simply finds nothing. A NULL time is never before the count.
        return found && date.toDate() == day && before(time, countTime);
    };

    qint64 quota = 0;
    if (found) {
        for (const Row* item : m_quotaCountItems.ofProduct(p)) {
            if (at(*item, u"codinvent"_s) == at(*baselineHeader, u"codinvent"_s))
                quota += amount(at(*item, u"qt"_s));
        }
    }
    const QSet<int> suppliers = codes(m_suppliers, u"codfornec"_s);
    for (const Row* item : m_invoiceInItems.ofProduct(p)) {
        const Row* h = m_invoicesIn.find(at(*item, u"numtransent"_s));
        // An incoming invoice counts only if its type contains A and it comes from a known
        // supplier.
        if (h && contains(at(*h, u"tipo"_s), u"A"_s) && known(suppliers, at(*h, u"codfornec"_s)) &&
            inPeriod(at(*h, u"dtentrada"_s)) && !beforeCount(at(*h, u"dtentrada"_s), at(*h, u"hrentrada"_s)))
            quota += amount(at(*item, u"qtent"_s));
    }
    const QSet<int> customers = codes(m_customers, u"codcli"_s);
    for (const Row* item : m_invoiceOutItems.ofProduct(p)) {
        const Row* h = m_invoicesOut.find(at(*item, u"numtranssaida"_s));
        if (!h || !contains(at(*h, u"tipo"_s), u"A"_s) || !known(customers, at(*h, u"codcli"_s)) ||
            !at(*h, u"dtcancel"_s).isNull() || !is(at(*h, u"denegada"_s), u"N"_s) ||
            !at(*item, u"dtcancelamento"_s).isNull() || !inPeriod(at(*h, u"dtemissao"_s)))
            continue;
        const QVariant purpose = at(*h, u"finaloperacao"_s);
        // The purpose is compared as exact text, and a NULL purpose is skipped as well.
        if (purpose.isNull() || purpose.toString() == u"1"_s)
            continue;
        // A SAIDA invoice subtracts unless it falls before the count, and an ENTRADA invoice adds
        // without that check. Any other entsai value changes nothing.
        if (is(at(*h, u"entsai"_s), u"SAIDA"_s) &&
            !beforeCount(at(*h, u"dtemissao"_s), at(*h, u"hremissao"_s)))
            quota -= amount(at(*item, u"qtsaida"_s));
        else if (is(at(*h, u"entsai"_s), u"ENTRADA"_s))
            quota += amount(at(*item, u"qtsaida"_s));
    }
    for (const Row* item : m_productionItems.ofProduct(p)) {
        const Row* h = m_production.find(at(*item, u"codproducao"_s));
        if (h && inPeriod(at(*h, u"dtproducao"_s)))
            quota += amount(at(*item, u"qt"_s)); // in and out alike
    }
    for (const Row* m : m_rawMaterials.ofProduct(p)) {
        const qint64 q = amount(at(*m, u"qtde"_s));
        // Only negative RA or MA movements lower the quota. Positive ones and other types are
        // ignored.
        if (q < 0 && (is(at(*m, u"tipomov"_s), u"RA"_s) || is(at(*m, u"tipomov"_s), u"MA"_s)) &&
            inPeriod(at(*m, u"dtmov"_s)))
            quota += q;
    }
    return quota;
}

} // namespace sentinora::test
