/*
 * Reads the stock movements and counts of many tables in one pass and feeds them to up to three
 * readers: the product ledger, the quota and the branch stock, each of which may be null. Each
 * table is read only when a reader that uses it is present. For each source, the header documents
 * are first read range by range into key maps (Documents), and their lines are then matched to
 * those headers and turned into count lines or movements. Count lines reach the ledger before
 * countsRead and before any movement. Orders are read on a second session and thread, reaching the
 * ledger in batches under a lock that this thread's movements also take through LockedLedger.
 * Statements are summed in m_statements, and an error on the orders thread is rethrown once that
 * thread has been joined.
 */
#include "StockScan.h"

#include "RowFields.h"
#include "core/Errors.h"
#include "db/StoredOrderScan.h"

#include <QHash>
#include <QTime>
#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace sentinora {
namespace {

// The day number (TO_DAYS) of a date column, as a selected field for the row reader.
QString dayOf(const QString& column)
{
    return rowField(u"to_days("_s + column + u")"_s);
}

// Seconds since midnight (TIME_TO_SEC) of a time column; rows read it with f.seconds(), and a
// missing time then becomes LedgerEntry::noTime or stays empty, case by case.
QString secondsOf(const QString& column)
{
    return rowField(u"time_to_sec("_s + column + u")"_s);
}

// 1 where a condition holds, 0 where it does not or is unknown (NULL).
QString flag(const QString& condition)
{
    // Since the comparison itself yields 1 or 0, the wrapped expression reads as exactly 0 or 1 in
    // RowFields::flag.
    return u"ifnull("_s + condition + u",0)"_s;
}

// 1 where an origin (a name) is exactly "INVENTARIO": byte for byte and of
// the same length, without the case or trailing-blank leniency of the
// collation; 0 for any other name and for none.
QString isInventory(const QString& origin)
{
    // Example: 'INVENTARIO ' with a trailing blank has an octet length of 11, so it gives 0.
    return flag(origin + u" = binary 'INVENTARIO' and octet_length("_s + origin + u")=10"_s);
}

double orZero(const std::optional<double>& value)
{
    // Absent quantities count as zero in movements; the quota's count lines keep them absent
    // instead.
    return value.value_or(0.0);
}

// The documents of one table by their key, as read: keys come in rising
// order range after range, and the lines that look them up mostly come in
// the same order, so a look-up starts where the last one ended.
template <typename Document> class Documents
{
public:
    // Appending a key that is not above the last one marks the list unsorted; find then sorts it
    // once before its next look-up. Example: keys 1, 5, 3 leave it unsorted after the 3.
    void add(qint64 key, const Document& document)
    {
        if (!m_entries.empty() && key <= m_entries.back().key)
            m_sorted = false;
        m_entries.push_back({key, document});
    }

    // Returns a pointer into the list that is valid until the next add, or null when the key is
    // absent. Sorting lazily lets add stay a plain append while headers arrive out of order, and
    // the stable sort keeps entries with equal keys in the order they were added.
    const Document* find(qint64 key)
    {
        if (!m_sorted) {
            std::stable_sort(m_entries.begin(), m_entries.end(),
                             [](const Entry& a, const Entry& b) { return a.key < b.key; });
            m_sorted = true;
        }
        // Where the last one was found, or the next.
        for (size_t at = m_at; at < m_entries.size() && at <= m_at + 1; ++at) {
            // Example: after a hit at index 4, a look-up of the key at index 4 or 5 costs at most
            // two comparisons; any other key falls to the binary search.
            if (m_entries[at].key == key) {
                m_at = at;
                return &m_entries[at].document;
            }
        }
        // Binary search over the sorted keys. A miss leaves m_at where it was, so the next nearby
        // look-up still starts from the last hit; with equal keys it lands on the first one added.
        const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                                         [](const Entry& e, qint64 k) { return e.key < k; });
        if (it == m_entries.end() || it->key != key)
            return nullptr;
        m_at = size_t(it - m_entries.begin());
        return &it->document;
    }

private:
    struct Entry
    {
        qint64 key;
        Document document;
    };
    std::vector<Entry> m_entries;
    // Cleared by add when a key arrives out of order; an empty or rising list needs no sort.
    bool m_sorted = true;
    // Index of the last hit, where the next look-up begins.
    size_t m_at = 0;
};

// A value of a line read in stored order, as the database driver gives it.
[[noreturn]] void malformed(const QString& table, const QVariant& value)
{
    // The message carries the table and at most the first 80 characters of the value's text.
    throw Error(u"Valor inválido em "_s + table + u": "_s + value.toString().left(80));
}

// `convert` is QVariant::toLongLong or QVariant::toDouble.
template <typename Number>
std::optional<Number> numberOf(const QVariant& value, const QString& table,
                               Number (QVariant::*convert)(bool*) const)
{
    // A NULL column is an absent value, not an error; only a present value that fails to convert
    // throws, through malformed.
    if (value.isNull())
        return std::nullopt;
    bool ok = false;
    const Number number = (value.*convert)(&ok);
    if (!ok)
        malformed(table, value);
    return number;
}

std::optional<qint64> integerOf(const QVariant& value, const QString& table)
{
    return numberOf<qint64>(value, table, &QVariant::toLongLong);
}

std::optional<double> quantityOf(const QVariant& value, const QString& table)
{
    return numberOf<double>(value, table, &QVariant::toDouble);
}

// Whole seconds of a time of day, as TIME_TO_SEC gives them.
std::optional<qint32> secondsOfTime(const QVariant& value, const QString& table)
{
    // A NULL time is absent, and a value that does not read as a valid QTime throws. Milliseconds
    // are truncated: 01:02:03.900 gives 3723.
    if (value.isNull())
        return std::nullopt;
    const QTime time = value.toTime();
    if (!time.isValid())
        malformed(table, value);
    return time.msecsSinceStartOfDay() / 1000;
}

// Each name's code, and whether the name is "INVENTARIO".
using Names = QHash<qint64, bool>;

// A header document's day number and seconds, each empty when its column was NULL.
struct Moment
{
    std::optional<qint32> day;
    std::optional<qint32> seconds;
};

// Orders: booked to an employee, and to a customer (an order with both
// counts in both); an order's lines for one product are one movement.
void readOrders(Connection& db, const Names& employees, const Names& customers, int& statements,
                const std::function<void(qint64 codprod, const LedgerEntry& entry)>& movement)
{
    // The per-order header kept for the line pass. day is read with f.integer(), and the query
    // admits only orders with dtpedido set.
    struct Order
    {
        qint32 day;
        qint32 time;
        qint8 employee; // -1: none; else whether "INVENTARIO"
        qint8 customer;
    };
    Documents<Order> orders;
    // -1 when the order has no code or its code is missing from the names; otherwise 1 for an
    // "INVENTARIO" name and 0 for any other. Example: codcli 7 absent from customers gives -1, so
    // the order books no customer movement.
    const auto booked = [](const Names& names, const std::optional<qint64>& code) -> qint8 {
        if (!code)
            return -1;
        const auto it = names.constFind(*code);
        return it == names.cend() ? qint8(-1) : qint8(*it ? 1 : 0);
    };
    // Reads the order headers range by range. Orders booked to neither a known employee nor a
    // known customer are not kept, so their lines are skipped below.
    statements += scanRows(
                      db, u"pedido"_s, u"numped"_s,
                      [](qint64 first, qint64 last) -> SqlLines {
                          return {rowSelect({u"numped"_s, u"to_days(dtpedido)"_s, secondsOf(u"HrPedido"_s),
                                             rowField(u"codfuncdeb"_s), rowField(u"codcli"_s)}),
                                  u" from pedido where"_s + KeyRangeScan::between(u"numped"_s, first, last),
                                  u" and tipopedido<>'O' and dtcancel is null and Estatistica='S'"
                                  u" and dtpedido is not null"_s};
                      },
                      [&](RowFields& f) {
                          // The reads follow the select's column order: key, day, time, employee,
                          // customer.
                          const qint64 numped = f.integer();
                          Order o{};
                          o.day = qint32(f.integer());
                          o.time = f.seconds().value_or(LedgerEntry::noTime);
                          o.employee = booked(employees, f.optionalInteger());
                          o.customer = booked(customers, f.optionalInteger());
                          if (o.employee >= 0 || o.customer >= 0)
                              orders.add(numped, o);
                      }) +
                  1;
    const QString table = u"pedidoitens"_s;
    // Lines come as raw QVariants in the column order given to run, so v[0], v[1] and v[2] are
    // numped, codprod and qt.
    StoredOrderScan lines(db, table);
    lines.run({u"numped"_s, u"codprod"_s, u"qt"_s}, [&](const std::vector<QVariant>& v) {
        const std::optional<qint64> numped = integerOf(v[0], table);
        const std::optional<qint64> codprod = integerOf(v[1], table);
        // Lines without an order number or product are skipped silently; a value that is present
        // but does not convert throws instead.
        if (!numped || !codprod)
            return;
        const Order* o = orders.find(*numped);
        if (o == nullptr)
            return;
        // Orders take stock out, so the quantity is negated: qt 3 becomes -3, and a NULL qt counts
        // as zero.
        const double out = -orZero(quantityOf(v[2], table));
        // An order booked to both a known employee and a known customer gives two movements per
        // line, one of each kind; each carries whether its own name is "INVENTARIO".
        if (o->employee >= 0)
            movement(*codprod,
                     {*numped, out, o->day, o->time, 0, LedgerEntry::EmployeeSale, o->employee == 1, false});
        if (o->customer >= 0)
            movement(*codprod,
                     {*numped, out, o->day, o->time, 0, LedgerEntry::CustomerSale, o->customer == 1, false});
    });
    // The lines' statements are added only once their scan has finished.
    statements += lines.statements();
}

// The product stock fed from two threads: each row under the lock.
class LockedLedger final : public ProductLedgerReader
{
public:
    LockedLedger(ProductLedgerReader* ledger, std::mutex& lock) : m_ledger(ledger), m_lock(lock) {}
    // Counts pass through without the lock: run sends them from its own thread before the orders
    // thread starts and before ledger points at this wrapper.
    void countLine(const StockCountLine& line) override { m_ledger->countLine(line); }
    void countsRead() override { m_ledger->countsRead(); }
    void movement(qint64 codprod, const LedgerEntry& entry) override
    {
        // Each movement from run's thread takes the lock on its own, while the orders thread takes
        // it once per batch.
        const std::lock_guard hold(m_lock);
        m_ledger->movement(codprod, entry);
    }

private:
    ProductLedgerReader* m_ledger;
    std::mutex& m_lock;
};

// Ends the orders' thread early when the scan fails on this one.
struct Stopped
{
};

} // namespace

// One query gives three TO_DAYS day numbers in this order: today's, that of 2000-01-01 and that of
// 1899-12-30. It counts as one statement.
StockScan::Days StockScan::days()
{
    ++m_statements;
    const ResultSet r = m_db.query({u"select to_days(current_date), to_days(date'2000-01-01'),"
                                    u" to_days(date'1899-12-30')"_s});
    return {qint32(r.value(0, 0).toLongLong()), qint32(r.value(0, 1).toLongLong()),
            qint32(r.value(0, 2).toLongLong())};
}

// Every reader may be null. Each section checks the readers it serves, except the purchases, whose
// headers and lines are scanned whatever readers are present; each of their uses checks its own
// reader.
void StockScan::run(const StockReaders& readers)
{
    // Not const: once the orders thread has started, ledger is pointed at the locking wrapper, so
    // every later movement from this thread takes the lock.
    ProductLedgerReader* ledger = readers.ledger;
    QuotaReader* const quota = readers.quota;
    BranchReader* const branch = readers.branch;

    const auto scan = [&](const QString& table, const QString& key, const KeyRangeScan::Statement& statement,
                          const std::function<void(RowFields&)>& parse) {
        // Each key-range scan adds what scanRows reports, plus one, to the statement count.
        m_statements += scanRows(m_db, table, key, statement, parse) + 1;
    };
    const auto lines = [&](const QString& table, const QStringList& columns,
                           const StoredOrderScan::Row& row) {
        // A fresh StoredOrderScan per table; its statement count is added after its run.
        StoredOrderScan reader(m_db, table);
        reader.run(columns, row);
        m_statements += reader.statements();
    };
    // A table of names: each code, and whether its name is "INVENTARIO".
    const auto names = [&](const QString& table, const QString& key, const QString& name) {
        // Maps each code of the table to its isInventory flag, reading the table whole.
        Names codes;
        scan(
            table, key,
            [&](qint64 first, qint64 last) -> SqlLines {
                return {rowSelect({key, isInventory(name)}),
                        u" from "_s + table + u" where"_s + KeyRangeScan::between(key, first, last)};
            },
            [&](RowFields& f) {
                const qint64 code = f.integer();
                codes.insert(code, f.flag());
            });
        return codes;
    };

    // The stock inventories: the product stock's counts and the branches'.
    if (ledger != nullptr || branch != nullptr) {
        Documents<Moment> inventories;
        scan(
            u"cadinventario"_s, u"codinvent"_s,
            [](qint64 first, qint64 last) -> SqlLines {
                return {rowSelect({u"codinvent"_s, dayOf(u"dtatualiza"_s), secondsOf(u"HrAtualiza"_s)}),
                        u" from cadinventario where"_s + KeyRangeScan::between(u"codinvent"_s, first, last)};
            },
            [&](RowFields& f) {
                const qint64 code = f.integer();
                const std::optional<qint32> day = f.day();
                inventories.add(code, {day, f.seconds()});
            });
        // qt is read as optional. When the branch reader is present, qt01 to qt10 (two digits,
        // zero padded) are added as ten more columns.
        QStringList fields{u"coditem"_s, u"codinvent"_s, u"codprod"_s, rowField(u"qt"_s)};
        if (branch != nullptr) {
            for (int b = 1; b <= 10; ++b)
                fields.append(rowField(u"qt%1"_s.arg(b, 2, 10, QChar(u'0'))));
        }
        const QString select = rowSelect(fields);
        scan(
            u"itensinventario"_s, u"coditem"_s,
            [&select](qint64 first, qint64 last) -> SqlLines {
                return {select, u" from itensinventario where"_s +
                                    KeyRangeScan::between(u"coditem"_s, first, last) +
                                    u" and codprod is not null"_s};
            },
            [&](RowFields& f) {
                // The reads follow the select's column order, and every column is consumed before
                // the look-up below, so a line whose inventory is missing is still read in full.
                StockCountLine line{};
                line.coditem = f.integer();
                const qint64 codinvent = f.integer();
                line.codprod = f.integer();
                line.qt = f.quantity();
                if (branch != nullptr) {
                    // Each element takes the next qtNN column in order, with NULL counting as 0,
                    // so the element count and the ten selected columns go together.
                    for (double& count : line.branchCounts)
                        count = f.quantity().value_or(0.0);
                }
                // Count lines of an inventory not found in cadinventario are dropped; the ledger
                // and the branch stock get the same line, stamped with that inventory's moment.
                const Moment* inventory = inventories.find(codinvent);
                if (inventory == nullptr)
                    return;
                line.day = inventory->day;
                line.seconds = inventory->seconds;
                if (ledger != nullptr)
                    ledger->countLine(line);
                if (branch != nullptr)
                    branch->countLine(line);
            });
    }
    // countsRead comes after all count lines and before every movement, including the orders
    // thread's movements, because that thread starts further down.
    if (ledger != nullptr)
        ledger->countsRead();

    // The applied quota inventories.
    if (quota != nullptr) {
        // Only inventories marked atualizado='S'; each key keeps its optional day.
        Documents<std::optional<qint32>> applied;
        scan(
            u"inventario"_s, u"codinvent"_s,
            [](qint64 first, qint64 last) -> SqlLines {
                return {rowSelect({u"codinvent"_s, dayOf(u"dtinvent"_s)}),
                        u" from inventario where"_s + KeyRangeScan::between(u"codinvent"_s, first, last) +
                            u" and atualizado='S'"_s};
            },
            [&](RowFields& f) {
                const qint64 code = f.integer();
                applied.add(code, f.day());
            });
        const QString table = u"inventarioitens"_s;
        // Quota count lines keep qt and the counting time (hrcont) as optional, unlike the
        // ledger's movements.
        lines(table, {u"codinvent"_s, u"codprod"_s, u"qt"_s, u"hrcont"_s},
              [&](const std::vector<QVariant>& v) {
                  const std::optional<qint64> codinvent = integerOf(v[0], table);
                  const std::optional<qint64> codprod = integerOf(v[1], table);
                  if (!codinvent || !codprod)
                      return;
                  const std::optional<qint32>* day = applied.find(*codinvent);
                  if (day == nullptr)
                      return;
                  quota->countLine(
                      {*codprod, *codinvent, *day, secondsOfTime(v[3], table), quantityOf(v[2], table)});
              });
    }

    // With only the branch reader, customers and suppliers stay empty; purchases then find no
    // known supplier, which only the ledger and the quota use.
    const bool namesNeeded = ledger != nullptr || quota != nullptr;
    const Names customers = namesNeeded ? names(u"cadcliente"_s, u"codcli"_s, u"cliente"_s) : Names();
    const Names suppliers = namesNeeded ? names(u"cadfornec"_s, u"codfornec"_s, u"fornecedor"_s) : Names();

    // Orders, the largest of the sources and the product stock's alone,
    // are read on a session of their own, on a thread of their own, while
    // this one reads the others: the server reads one while the program
    // works through the other. Their rows reach the product stock in
    // batches, under a lock it shares with the rows fed from here; the
    // product stock sorts every row before folding, so the order in which
    // they come makes no difference.
    std::mutex ledgerLock;
    // Built before the thread starts, but it only takes over ledger after the thread has started.
    LockedLedger locked(ledger, ledgerLock);
    // Set only by the orders thread and read only after join, which orders the accesses; the same
    // holds for ordersStatements.
    std::exception_ptr ordersFailure;
    int ordersStatements = 0;
    // Declared after everything the thread uses by reference, so it is destroyed first. If an
    // exception leaves run, the jthread destructor requests stop and joins while the lock, the
    // failure slot, the counter and customers still exist.
    std::jthread ordersReader;
    if (ledger != nullptr) {
        // Read only for orders, and copied into the thread because it is local to this block;
        // customers is captured by reference and outlives the thread.
        const Names employees = names(u"cadfunc"_s, u"codfunc"_s, u"nome"_s);
        // The thread opens its own Connection from these settings, so the two scans run on
        // separate sessions.
        const ConnectionSettings settings = m_db.settings();
        ProductLedgerReader* const target = ledger; // not the lock's: the batches take it once
        ordersReader = std::jthread([&, settings, employees, target](std::stop_token stop) {
            try {
                Connection own(settings);
                // Batches of up to 4096 movements go under one hold of the lock, straight to the
                // ledger. Going through the wrapper inside deliver would take the same
                // non-recursive mutex twice.
                std::vector<std::pair<qint64, LedgerEntry>> batch;
                const auto deliver = [&] {
                    const std::lock_guard hold(ledgerLock);
                    for (const auto& [codprod, entry] : batch)
                        target->movement(codprod, entry);
                    batch.clear();
                };
                readOrders(own, employees, customers, ordersStatements,
                           [&](qint64 codprod, const LedgerEntry& e) {
                               // Only the jthread destructor requests a stop, when run is left
                               // early; the scan then ends at its next movement through Stopped.
                               if (stop.stop_requested())
                                   throw Stopped();
                               batch.emplace_back(codprod, e);
                               if (batch.size() >= 4096)
                                   deliver();
                           });
                // Delivers the last, partial batch. It is not reached when the scan throws, so the
                // rows of that batch are then not delivered.
                deliver();
            } catch (const Stopped&) {
                // This scan failed on its own thread; its error goes up there.
            } catch (const std::exception&) {
                // Any other error is kept and rethrown on run's thread after join. An error on
                // run's thread leaves run first instead, and the orders thread's error is then
                // dropped.
                ordersFailure = std::current_exception();
            }
        });
    }
    if (ledger != nullptr)
        ledger = &locked;

    // Production: in the ledger as one movement per production and
    // product; in the quota what comes out counts in, what goes in out.
    if (ledger != nullptr || quota != nullptr) {
        Documents<Moment> productions;
        scan(
            u"producao"_s, u"codproducao"_s,
            [](qint64 first, qint64 last) -> SqlLines {
                return {rowSelect({u"codproducao"_s, u"to_days(dtproducao)"_s, secondsOf(u"hrproducao"_s)}),
                        u" from producao where"_s + KeyRangeScan::between(u"codproducao"_s, first, last),
                        u" and dtproducao is not null"_s};
            },
            [&](RowFields& f) {
                const qint64 code = f.integer();
                const std::optional<qint32> day = f.day();
                productions.add(code, {day, f.seconds()});
            });
        const QString table = u"producaoitens"_s;
        lines(table, {u"codproducao"_s, u"codprod"_s, u"qt"_s}, [&](const std::vector<QVariant>& v) {
            const std::optional<qint64> code = integerOf(v[0], table);
            const std::optional<qint64> codprod = integerOf(v[1], table);
            if (!code || !codprod)
                return;
            // Lines whose production is not among the headers read are dropped.
            const Moment* p = productions.find(*code);
            if (p == nullptr)
                return;
            const std::optional<double> qt = quantityOf(v[2], table);
            // The ledger takes the quantity with its stored sign, NULL as 0. The quota skips zero
            // and NULL quantities and chooses the kind by sign, without a time: qt -2 gives
            // QuotaProductionOut with -2, and qt 5 gives QuotaProductionIn with 5.
            if (ledger != nullptr)
                ledger->movement(*codprod,
                                 {*code, orZero(qt), *p->day, p->seconds.value_or(LedgerEntry::noTime), 0,
                                  LedgerEntry::Production, false, false});
            if (quota != nullptr && qt && *qt != 0.0)
                quota->movement(
                    {*codprod, *qt < 0 ? QuotaProductionOut : QuotaProductionIn, *p->day, std::nullopt, *qt});
        });
    }

    // Goods transferred in (E) and out (S), one movement per transfer line.
    if (ledger != nullptr) {
        struct Transfer
        {
            qint32 day;
            qint32 time;
            bool in;
        };
        Documents<Transfer> transfers;
        scan(
            u"transferenciamercadoria"_s, u"codTransMerc"_s,
            [](qint64 first, qint64 last) -> SqlLines {
                // The selected Tipo='E' comparison becomes the in flag; only E and S transfers
                // with dtfinalizacao set are read.
                return {rowSelect({u"codTransMerc"_s, u"to_days(dtfinalizacao)"_s, secondsOf(u"hora"_s),
                                   u"Tipo='E'"_s}),
                        u" from transferenciamercadoria where"_s +
                            KeyRangeScan::between(u"codTransMerc"_s, first, last),
                        u" and (Tipo='E' or Tipo='S') and dtfinalizacao is not null"_s};
            },
            [&](RowFields& f) {
                const qint64 code = f.integer();
                Transfer t{};
                t.day = qint32(f.integer());
                t.time = f.seconds().value_or(LedgerEntry::noTime);
                t.in = f.flag();
                transfers.add(code, t);
            });
        scan(
            u"transferenciamercadoriaitens"_s, u"codTransMercItens"_s,
            [](qint64 first, qint64 last) -> SqlLines {
                return {rowSelect({u"codTransMercItens"_s, u"codTransMerc"_s, u"codprod"_s,
                                   rowField(u"quantidade"_s)}),
                        u" from transferenciamercadoriaitens where"_s +
                            KeyRangeScan::between(u"codTransMercItens"_s, first, last),
                        u" and codprod is not null"_s};
            },
            [&](RowFields& f) {
                const qint64 key = f.integer();
                const qint64 code = f.integer();
                const qint64 codprod = f.integer();
                const double quantity = orZero(f.quantity());
                const Transfer* t = transfers.find(code);
                if (t == nullptr)
                    return;
                // Example: 4 units on an S transfer give -4 as TransferOut, keyed by the transfer
                // line rather than the transfer.
                if (t->in)
                    ledger->movement(
                        codprod, {key, quantity, t->day, t->time, 0, LedgerEntry::TransferIn, false, false});
                else
                    ledger->movement(codprod, {key, -quantity, t->day, t->time, 0, LedgerEntry::TransferOut,
                                               false, false});
            });
    }

    // Invoices issued: in the ledger the returns, to a supplier (fiscal
    // code above 5000) and from a customer (below; 5000 itself is
    // neither); in the quota the sales invoices not for final use and the
    // entry invoices, to a known customer.
    if (ledger != nullptr || quota != nullptr) {
        // Filled only for the ledger; a cfop absent from it counts as no return, because value
        // defaults to false.
        Names returns;
        if (ledger != nullptr) {
            scan(
                u"cadcfop"_s, u"cfop"_s,
                [](qint64 first, qint64 last) -> SqlLines {
                    return {rowSelect({u"cfop"_s, flag(u"descricao like '%devol%'"_s)}),
                            u" from cadcfop where"_s + KeyRangeScan::between(u"cfop"_s, first, last)};
                },
                [&](RowFields& f) {
                    const qint64 cfop = f.integer();
                    returns.insert(cfop, f.flag());
                });
        }
        struct Invoice
        {
            qint32 day;
            qint32 time;
            // Kept twice: as the optional seconds the quota takes and as a time with noTime in
            // their place, which the ledger takes.
            std::optional<qint32> seconds;
            bool quota; // a kind and state the quota counts, to a known customer
            bool sale;  // a sales invoice not for final use
        };
        Documents<Invoice> invoices;
        scan(
            u"nfsaidas"_s, u"numtranssaida"_s,
            [](qint64 first, qint64 last) -> SqlLines {
                // The first flag is the quota's (tipo containing A, not denied, and by EntSai a
                // FinalOperacao other than 1); the second marks a sale not for final use.
                return {
                    rowSelect({u"numtranssaida"_s, u"to_days(dtemissao)"_s, secondsOf(u"hremissao"_s),
                               rowField(u"codcli"_s),
                               flag(u"tipo like '%A%' and Denegada='N' and ((EntSai='SAIDA' and"
                                    u" FinalOperacao<>'1') or (EntSai='ENTRADA' and FinalOperacao<>1))"_s),
                               flag(u"EntSai='SAIDA' and FinalOperacao<>'1'"_s)}),
                    u" from nfsaidas where"_s + KeyRangeScan::between(u"numtranssaida"_s, first, last),
                    u" and dtcancel is null and dtemissao is not null"_s};
            },
            [&](RowFields& f) {
                const qint64 code = f.integer();
                Invoice i{};
                i.day = qint32(f.integer());
                i.seconds = f.seconds();
                i.time = i.seconds.value_or(LedgerEntry::noTime);
                const std::optional<qint64> customer = f.optionalInteger();
                // f.flag() comes first in the && so its column is always consumed. An invoice with
                // no codcli, or one missing from customers, never counts in the quota.
                i.quota = f.flag() && customer && customers.contains(*customer);
                i.sale = f.flag();
                invoices.add(code, i);
            });
        scan(
            u"nfsaidasitens"_s, u"numsaidas"_s,
            [](qint64 first, qint64 last) -> SqlLines {
                return {rowSelect({u"numsaidas"_s, u"numtranssaida"_s, u"codprod"_s, rowField(u"cfop"_s),
                                   rowField(u"qtsaida"_s), u"dtcancelamento is null"_s}),
                        u" from nfsaidasitens where"_s + KeyRangeScan::between(u"numsaidas"_s, first, last),
                        u" and codprod is not null"_s};
            },
            [&](RowFields& f) {
                const qint64 key = f.integer();
                const qint64 code = f.integer();
                const qint64 codprod = f.integer();
                const std::optional<qint64> cfop = f.optionalInteger();
                const std::optional<double> qt = f.quantity();
                // The bare "is null" test yields 1 or 0, never NULL.
                const bool itemValid = f.flag();
                const Invoice* i = invoices.find(code);
                if (i == nullptr)
                    return;
                // Example, for cfops whose description matches devol: 5202 gives SupplierReturn
                // with -qt, and 1202 gives SalesReturn with +qt. Cfop 5000, a NULL cfop and cfops
                // without a match give no ledger movement.
                if (ledger != nullptr && cfop && *cfop != 5000 && returns.value(*cfop, false)) {
                    if (*cfop > 5000)
                        ledger->movement(codprod, {key, -orZero(qt), i->day, i->time, 0,
                                                   LedgerEntry::SupplierReturn, false, false});
                    else
                        ledger->movement(codprod, {key, orZero(qt), i->day, i->time, 0,
                                                   LedgerEntry::SalesReturn, false, false});
                }
                // The quota ignores the cfop and takes only items without dtcancelamento:
                // QuotaSalesInvoice for a sale, otherwise QuotaEntryInvoice.
                if (quota != nullptr && i->quota && itemValid)
                    quota->movement({codprod, i->sale ? QuotaSalesInvoice : QuotaEntryInvoice, i->day,
                                     i->seconds, orZero(qt)});
            });
    }

    if (ledger != nullptr) {
        scan(
            u"PedidoCanc"_s, u"Id"_s,
            [](qint64 first, qint64 last) -> SqlLines {
                // Cancelled items carry their own product, day and time, so no header is read; the
                // quantity keeps its stored sign.
                return {rowSelect({u"CodProd"_s, u"Id"_s, u"to_days(Data)"_s, secondsOf(u"Hora"_s),
                                   rowField(u"qtde"_s)}),
                        u" from PedidoCanc where"_s + KeyRangeScan::between(u"Id"_s, first, last),
                        u" and Data is not null and CodProd is not null"_s};
            },
            [&](RowFields& f) {
                // CodProd is selected before Id, so it is read first.
                const qint64 codprod = f.integer();
                const qint64 key = f.integer();
                const qint32 day = qint32(f.integer());
                const qint32 time = f.seconds().value_or(LedgerEntry::noTime);
                ledger->movement(codprod, {key, orZero(f.quantity()), day, time, 0,
                                           LedgerEntry::CancelledItem, false, false});
            });
    }

    // Purchases: posted ones of a kind ending in B in the ledger (from a
    // known supplier, summed per invoice and product) and in the branch
    // stock (of a branch); those of a kind with an A, posted or not, from a
    // known supplier, in the quota.
    {
        struct Purchase
        {
            std::optional<qint32> day;
            std::optional<qint32> seconds;
            std::optional<qint64> branch;
            qint8 supplier; // -1: none known; else whether "INVENTARIO"
            bool posted;    // a kind ending in B, posted
            bool quota;     // a kind with an A
        };
        Documents<Purchase> purchases;
        scan(
            u"nfentradas"_s, u"numtransent"_s,
            [](qint64 first, qint64 last) -> SqlLines {
                // Only posted B kinds or A kinds come back, and both flags are kept, since one row
                // can be both.
                return {rowSelect({u"numtransent"_s, dayOf(u"dtentrada"_s), secondsOf(u"HrEntrada"_s),
                                   rowField(u"CodFilial"_s), rowField(u"codfornec"_s),
                                   flag(u"tipo like '%B' and dtatualizacao is not null"_s),
                                   flag(u"tipo like '%A%'"_s)}),
                        u" from nfentradas where"_s + KeyRangeScan::between(u"numtransent"_s, first, last),
                        u" and ((tipo like '%B' and dtatualizacao is not null) or tipo like '%A%')"_s};
            },
            [&](RowFields& f) {
                const qint64 code = f.integer();
                Purchase p{};
                p.day = f.day();
                p.seconds = f.seconds();
                p.branch = f.optionalInteger();
                const std::optional<qint64> supplier = f.optionalInteger();
                // -1 when codfornec is NULL or unknown; otherwise 1 for an "INVENTARIO" name and 0
                // for any other.
                const auto known = supplier ? suppliers.constFind(*supplier) : suppliers.cend();
                p.supplier = known == suppliers.cend() ? qint8(-1) : qint8(*known ? 1 : 0);
                p.posted = f.flag();
                p.quota = f.flag();
                purchases.add(code, p);
            });
        const QString table = u"nfentradasitens"_s;
        lines(table, {u"numtransent"_s, u"codprod"_s, u"qtent"_s}, [&](const std::vector<QVariant>& v) {
            const std::optional<qint64> code = integerOf(v[0], table);
            const std::optional<qint64> codprod = integerOf(v[1], table);
            if (!code || !codprod)
                return;
            const Purchase* p = purchases.find(*code);
            if (p == nullptr)
                return;
            const double in = orZero(quantityOf(v[2], table));
            // The ledger and the quota need a day and a known supplier; the branch stock needs a
            // branch and takes the day as optional. Example: a posted B purchase with no CodFilial
            // reaches the ledger but not the branch stock.
            if (ledger != nullptr && p->posted && p->day && p->supplier >= 0)
                ledger->movement(*codprod, {*code, in, *p->day, p->seconds.value_or(LedgerEntry::noTime), 0,
                                            LedgerEntry::Purchase, p->supplier == 1, false});
            if (quota != nullptr && p->quota && p->day && p->supplier >= 0)
                quota->movement({*codprod, QuotaPurchase, *p->day, p->seconds, in});
            if (branch != nullptr && p->posted && p->branch)
                branch->purchase({*codprod, *p->branch, p->day, p->seconds, in});
        });
    }

    // Exchanges, also without a customer.
    if (ledger != nullptr) {
        Documents<Moment> exchanges;
        scan(
            u"troca"_s, u"codtroca"_s,
            [](qint64 first, qint64 last) -> SqlLines {
                return {rowSelect({u"codtroca"_s, u"to_days(dttroca)"_s, secondsOf(u"hrtroca"_s)}),
                        u" from troca where"_s + KeyRangeScan::between(u"codtroca"_s, first, last),
                        u" and dttroca is not null"_s};
            },
            [&](RowFields& f) {
                const qint64 code = f.integer();
                const std::optional<qint32> day = f.day();
                exchanges.add(code, {day, f.seconds()});
            });
        scan(
            u"trocaitens"_s, u"coditem"_s,
            [](qint64 first, qint64 last) -> SqlLines {
                return {rowSelect({u"coditem"_s, u"CodTroca"_s, u"CodProd"_s, rowField(u"Qtde"_s),
                                   rowField(u"codcli"_s)}),
                        u" from trocaitens where"_s + KeyRangeScan::between(u"coditem"_s, first, last),
                        u" and CodProd is not null"_s};
            },
            [&](RowFields& f) {
                const qint64 key = f.integer();
                const qint64 code = f.integer();
                const qint64 codprod = f.integer();
                const double in = orZero(f.quantity());
                const std::optional<qint64> customer = f.optionalInteger();
                const Moment* t = exchanges.find(code);
                if (t == nullptr)
                    return;
                // count is whether the customer's name is "INVENTARIO", the value stored in
                // customers; a missing or unknown customer gives false, and the movement is made
                // either way.
                const bool count = customer && customers.value(*customer, false);
                ledger->movement(codprod, {key, in, *t->day, t->seconds.value_or(LedgerEntry::noTime), 0,
                                           LedgerEntry::Exchange, count, false});
            });
    }

    // Raw-material and damage moves, with the sign they are stored with; in
    // the quota the raw material consumed.
    if (ledger != nullptr || quota != nullptr) {
        scan(
            u"extratomp"_s, u"numtransmp"_s,
            [](qint64 first, qint64 last) -> SqlLines {
                return {
                    rowSelect({u"numtransmp"_s, u"codmateria"_s, u"to_days(dtmov)"_s, secondsOf(u"hrmov"_s),
                               rowField(u"qtde"_s), flag(u"qtde<0 and tipomov in ('RA','MA')"_s)}),
                    u" from extratomp where"_s + KeyRangeScan::between(u"numtransmp"_s, first, last),
                    u" and dtmov is not null and codmateria is not null"_s};
            },
            [&](RowFields& f) {
                // The key is numtransmp and the product is codmateria.
                const qint64 key = f.integer();
                const qint64 codprod = f.integer();
                const qint32 day = qint32(f.integer());
                const qint32 time = f.seconds().value_or(LedgerEntry::noTime);
                const double qt = orZero(f.quantity());
                // Consumed means a negative quantity with tipomov RA or MA; the quota takes it
                // with its sign and no time, so qtde -1.5 gives QuotaRawMaterial -1.5.
                const bool consumed = f.flag();
                if (ledger != nullptr)
                    ledger->movement(codprod,
                                     {key, qt, day, time, 0, LedgerEntry::RawMaterial, false, false});
                if (quota != nullptr && consumed)
                    quota->movement({codprod, QuotaRawMaterial, day, std::nullopt, qt});
            });
    }

    // Transfers between branches, completed (their transfer has a day).
    if (branch != nullptr) {
        // Only transfers with dtbaixa set, each keyed to its day number.
        Documents<qint32> completed;
        scan(
            u"tabtransferencia"_s, u"codtransferencia"_s,
            [](qint64 first, qint64 last) -> SqlLines {
                return {rowSelect({u"codtransferencia"_s, u"to_days(dtbaixa)"_s}),
                        u" from tabtransferencia where"_s +
                            KeyRangeScan::between(u"codtransferencia"_s, first, last),
                        u" and dtbaixa is not null"_s};
            },
            [&](RowFields& f) {
                const qint64 code = f.integer();
                completed.add(code, qint32(f.integer()));
            });
        const QString table = u"transfitens"_s;
        lines(table,
              {u"codtransferencia"_s, u"codprod"_s, u"qt"_s, u"codfilialorigem"_s, u"codfilialdestino"_s,
               u"hrbaixa"_s},
              [&](const std::vector<QVariant>& v) {
                  const std::optional<qint64> code = integerOf(v[0], table);
                  const std::optional<qint64> codprod = integerOf(v[1], table);
                  if (!code || !codprod)
                      return;
                  const qint32* day = completed.find(*code);
                  if (day == nullptr)
                      return;
                  // Origin and destination branches stay optional. The time is the line's hrbaixa,
                  // NULL qt counts as 0, and qt, read from v[2], goes last in the transfer.
                  branch->transfer({*codprod, integerOf(v[3], table), integerOf(v[4], table), *day,
                                    secondsOfTime(v[5], table), orZero(quantityOf(v[2], table))});
              });
    }

    // Not joinable when the ledger is null, since no thread was started then.
    if (ordersReader.joinable())
        ordersReader.join();
    // Read only after join, once the orders thread has finished writing it.
    m_statements += ordersStatements;
    // The orders thread's error surfaces only here, after all of this thread's own scans have
    // succeeded.
    if (ordersFailure)
        std::rethrow_exception(ordersFailure);
}

} // namespace sentinora
