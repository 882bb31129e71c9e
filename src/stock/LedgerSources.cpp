/*
 * Reads each stock movement source a key range at a time through scanRows, and turns each result
 * row into a LedgerEntry that it hands to a Sink along with its product code. Each statement
 * builder lists its columns with rowSelect, and the matching parser reads them back from RowFields
 * in that same order, so the two must change together. Movement rows share a leading codprod, key,
 * day and time, which head reads, and entry builds the LedgerEntry from them. Every read adds to
 * m_statements, which statements() reports; movements loads the employee and customer names before
 * the orders that refer to them.
 */
#include "LedgerSources.h"

#include "RowFields.h"

using namespace Qt::StringLiterals;

namespace sentinora {
namespace {

QString dayOf(const QString& column)
{
    // Yields the server's day number of the column's date as one row field, in the same numbering
    // as Days.
    return rowField(u"to_days("_s + column + u")"_s);
}

QString secondsOf(const QString& column)
{
    // Yields the time of day in seconds; 01:02:03 becomes 3723.
    return rowField(u"time_to_sec("_s + column + u")"_s);
}

// 1 where an origin (a name) is exactly "INVENTARIO": byte for byte and of
// the same length, without the case or trailing-blank leniency of the
// collation; 0 for any other name and for none.
QString isInventory(const QString& origin)
{
    return u"ifnull("_s + origin + u" = binary 'INVENTARIO' and octet_length("_s + origin + u")=10,0)"_s;
}

// The leading fields every movement row shares; time holds seconds of the day or
// LedgerEntry::noTime.
struct Head
{
    qint64 codprod;
    qint64 key;
    qint32 day;
    qint32 time;
};

// codprod, key, day, time: the four fields every source starts with.
Head head(RowFields& f)
{
    Head h{};
    h.codprod = f.integer();
    h.key = f.integer();
    // The day is read as a plain integer because every movement statement filters out rows whose
    // date is null.
    h.day = qint32(f.integer());
    // A null time becomes LedgerEntry::noTime instead of failing the row.
    h.time = f.seconds().value_or(LedgerEntry::noTime);
    return h;
}

LedgerEntry entry(const Head& h, LedgerEntry::Source source, double amount, bool count = false)
{
    // The last flag is always false here, while inventories set it for an empty count.
    return {h.key, amount, h.day, h.time, 0, source, count, false};
}

double orZero(const std::optional<double>& value)
{
    // A null quantity counts as 0, as an empty quantity does in LedgerRow.
    return value.value_or(0.0);
}

} // namespace

// Every code of a table of names, and whether its name is "INVENTARIO".
QHash<qint64, bool> LedgerSources::names(const QString& table, const QString& key, const QString& name)
{
    QHash<qint64, bool> codes;
    m_statements +=
        scanRows(
            m_db, table, key,
            [&](qint64 first, qint64 last) -> SqlLines {
                // Each row gives the code and then the 0 or 1 from isInventory, and the parser
                // below reads them back in that order.
                return {rowSelect({key, isInventory(name)}),
                        u" from "_s + table + u" where"_s + KeyRangeScan::between(key, first, last)};
            },
            [&](RowFields& f) {
                const qint64 code = f.integer();
                // A repeated code keeps the flag of the last row read.
                codes.insert(code, f.flag());
            }) +
        1;
    return codes;
}

LedgerSources::Days LedgerSources::days()
{
    ++m_statements;
    // One statement fetches all three day numbers as columns 0 to 2 of its first row.
    const ResultSet r = m_db.query({u"select to_days(current_date), to_days(date'2000-01-01'),"
                                    u" to_days(date'1899-12-30')"_s});
    return {qint32(r.value(0, 0).toLongLong()), qint32(r.value(0, 1).toLongLong()),
            qint32(r.value(0, 2).toLongLong())};
}

void LedgerSources::inventories(const InventoryLine& line, const Sink& sink)
{
    m_statements +=
        scanRows(
            m_db, u"itensinventario"_s, u"coditem"_s,
            [](qint64 first, qint64 last) -> SqlLines {
                return {rowSelect({u"i.codprod"_s, u"i.coditem"_s, dayOf(u"c.dtatualiza"_s),
                                   secondsOf(u"c.HrAtualiza"_s), rowField(u"i.qt"_s)}),
                        u" from itensinventario i join cadinventario c on c.codinvent=i.codinvent"_s,
                        u" where"_s + KeyRangeScan::between(u"i.coditem"_s, first, last) +
                            u" and i.codprod is not null"_s};
            },
            [&](RowFields& f) {
                const qint64 codprod = f.integer();
                const qint64 key = f.integer();
                const std::optional<qint32> day = f.day();
                const qint32 time = f.seconds().value_or(LedgerEntry::noTime);
                // An empty count becomes amount 0 and is marked by the entry's last flag, so it
                // stays distinguishable from a counted 0.
                const std::optional<double> counted = f.quantity();
                // The line callback sees every inventory line, dated or not, before the dateless
                // ones are dropped below.
                line(codprod, day);
                if (!day)
                    return; // an inventory without a date is in no ledger
                // The literal origin makes every line a count.
                sink(codprod, {key, orZero(counted), *day, time, 0, LedgerEntry::Inventory, true,
                               !counted.has_value()});
            }) +
        1;
}

void LedgerSources::movements(const Sink& sink)
{
    const auto read = [&](const QString& table, const QString& key, const KeyRangeScan::Statement& statement,
                          const std::function<void(RowFields&)>& parse) {
        // Each source adds what scanRows reports, plus one, to the statement count.
        m_statements += scanRows(m_db, table, key, statement, parse) + 1;
    };

    // Orders: booked to an employee, and to a customer (an order with both
    // counts in both). The employees and customers are looked up here, and
    // an order's lines for one product are summed by the fold: the statement
    // is a plain read of the order and its lines.
    const QHash<qint64, bool> employees = names(u"cadfunc"_s, u"codfunc"_s, u"nome"_s);
    const QHash<qint64, bool> customers = names(u"cadcliente"_s, u"codcli"_s, u"cliente"_s);
    read(
        u"pedido"_s, u"numped"_s,
        [](qint64 first, qint64 last) -> SqlLines {
            return {
                rowSelect({u"i.codprod"_s, u"p.numped"_s, dayOf(u"p.dtpedido"_s), secondsOf(u"p.HrPedido"_s),
                           rowField(u"i.qt"_s), rowField(u"p.codfuncdeb"_s), rowField(u"p.codcli"_s)}),
                u" from pedido p join pedidoitens i on i.numped=p.numped"_s,
                u" where"_s + KeyRangeScan::between(u"p.numped"_s, first, last),
                u" and p.tipopedido<>'O' and p.dtcancel is null and p.Estatistica='S'"_s,
                u" and p.dtpedido is not null and i.codprod is not null"_s};
        },
        [&](RowFields& f) {
            const Head h = head(f);
            // Order quantities leave stock, so they are negated: a line of 3 yields -3 for each
            // side it is booked to.
            const double out = -orZero(f.quantity());
            const std::optional<qint64> employee = f.optionalInteger();
            const std::optional<qint64> customer = f.optionalInteger();
            // A null reference, or a code missing from the name table, finds nothing, so that side
            // yields no entry, as an inner join of the document with its name would.
            const auto e = employee ? employees.constFind(*employee) : employees.cend();
            const auto c = customer ? customers.constFind(*customer) : customers.cend();
            // An order with both an employee and a customer emits two entries with the same key,
            // told apart by their Source; each carries its own INVENTARIO flag as count.
            if (e != employees.cend())
                sink(h.codprod, entry(h, LedgerEntry::EmployeeSale, out, *e));
            if (c != customers.cend())
                sink(h.codprod, entry(h, LedgerEntry::CustomerSale, out, *c));
        });

    read(
        u"producao"_s, u"codproducao"_s,
        [](qint64 first, qint64 last) -> SqlLines {
            // The lines of one production and product are summed into one row, grouped on both
            // keys.
            return {rowSelect({u"i.codprod"_s, u"p.codproducao"_s, dayOf(u"p.dtproducao"_s),
                               secondsOf(u"p.hrproducao"_s), rowField(u"sum(i.qt)"_s)}),
                    u" from producao p join producaoitens i on i.codproducao=p.codproducao"_s,
                    u" where"_s + KeyRangeScan::between(u"p.codproducao"_s, first, last),
                    u" and p.dtproducao is not null and i.codprod is not null"_s,
                    u" group by i.codprod, p.codproducao"_s};
        },
        [&](RowFields& f) {
            const Head h = head(f);
            sink(h.codprod, entry(h, LedgerEntry::Production, orZero(f.quantity())));
        });

    // Goods transferred in (E) and out (S), one row per transfer item.
    read(
        u"transferenciamercadoriaitens"_s, u"codTransMercItens"_s,
        [](qint64 first, qint64 last) -> SqlLines {
            // The transfer type comes back as a 0 or 1 column before the quantity, and the parser
            // reads the flag first.
            return {
                rowSelect({u"i.codprod"_s, u"i.codTransMercItens"_s, dayOf(u"t.dtfinalizacao"_s),
                           secondsOf(u"t.hora"_s), u"t.Tipo='E'"_s, rowField(u"i.quantidade"_s)}),
                u" from transferenciamercadoriaitens i"_s,
                u" join transferenciamercadoria t on t.codTransMerc=i.codTransMerc"_s,
                u" where"_s + KeyRangeScan::between(u"i.codTransMercItens"_s, first, last),
                u" and (t.Tipo='E' or t.Tipo='S') and t.dtfinalizacao is not null and i.codprod is not null"_s};
        },
        [&](RowFields& f) {
            const Head h = head(f);
            // Only E and S rows are selected, so a false flag means S: a transfer out of 4 yields
            // -4.
            const bool in = f.flag();
            const double quantity = orZero(f.quantity());
            if (in)
                sink(h.codprod, entry(h, LedgerEntry::TransferIn, quantity));
            else
                sink(h.codprod, entry(h, LedgerEntry::TransferOut, -quantity));
        });

    // Invoices of returns: to a supplier (cfop above 5000) and from a
    // customer (below 5000); 5000 itself is neither.
    read(
        u"nfsaidasitens"_s, u"numsaidas"_s,
        [](qint64 first, qint64 last) -> SqlLines {
            // The flag i.cfop > 5000 sits before the quantity; rows at exactly 5000 are filtered
            // out, so a false flag always means below 5000.
            return {rowSelect({u"i.codprod"_s, u"i.numsaidas"_s, dayOf(u"s.dtemissao"_s),
                               secondsOf(u"s.hremissao"_s), u"i.cfop > 5000"_s, rowField(u"i.qtsaida"_s)}),
                    u" from nfsaidasitens i join nfsaidas s on s.numtranssaida=i.numtranssaida"_s,
                    u" join cadcfop c on c.cfop=i.cfop"_s,
                    u" where"_s + KeyRangeScan::between(u"i.numsaidas"_s, first, last),
                    u" and s.dtcancel is null and c.descricao like '%devol%'"_s,
                    u" and (i.cfop > 5000 or i.cfop < 5000)"_s,
                    u" and s.dtemissao is not null and i.codprod is not null"_s};
        },
        [&](RowFields& f) {
            const Head h = head(f);
            const bool toSupplier = f.flag();
            const double quantity = orZero(f.quantity());
            // For example, a return cfop of 5202 with 2 units gives SupplierReturn -2, and a cfop
            // of 1202 gives SalesReturn +2.
            if (toSupplier)
                sink(h.codprod, entry(h, LedgerEntry::SupplierReturn, -quantity));
            else
                sink(h.codprod, entry(h, LedgerEntry::SalesReturn, quantity));
        });

    read(
        u"PedidoCanc"_s, u"Id"_s,
        [](qint64 first, qint64 last) -> SqlLines {
            return {rowSelect(
                        {u"CodProd"_s, u"Id"_s, dayOf(u"Data"_s), secondsOf(u"Hora"_s), rowField(u"qtde"_s)}),
                    u" from PedidoCanc"_s, u" where"_s + KeyRangeScan::between(u"Id"_s, first, last),
                    u" and Data is not null and CodProd is not null"_s};
        },
        [&](RowFields& f) {
            const Head h = head(f);
            // Cancelled items are added back to stock with their quantity as stored.
            sink(h.codprod, entry(h, LedgerEntry::CancelledItem, orZero(f.quantity())));
        });

    // Posted purchases whose type ends in B, summed per invoice and product.
    read(
        u"nfentradas"_s, u"numtransent"_s,
        [](qint64 first, qint64 last) -> SqlLines {
            // A supplier named exactly INVENTARIO marks the purchase as a count; its flag is the
            // last column, read after the quantity.
            return {rowSelect({u"i.codprod"_s, u"n.numtransent"_s, dayOf(u"n.dtentrada"_s),
                               secondsOf(u"n.HrEntrada"_s), rowField(u"sum(i.qtent)"_s),
                               isInventory(u"f.fornecedor"_s)}),
                    u" from nfentradas n join nfentradasitens i on i.numtransent=n.numtransent"_s,
                    u" join cadfornec f on f.codfornec=n.codfornec"_s,
                    u" where"_s + KeyRangeScan::between(u"n.numtransent"_s, first, last),
                    u" and n.dtatualizacao is not null and n.tipo like '%B'"_s,
                    u" and n.dtentrada is not null and i.codprod is not null"_s,
                    u" group by n.numtransent, i.codprod"_s};
        },
        [&](RowFields& f) {
            const Head h = head(f);
            const double in = orZero(f.quantity());
            sink(h.codprod, entry(h, LedgerEntry::Purchase, in, f.flag()));
        });

    // Exchanges, also without a customer.
    read(
        u"trocaitens"_s, u"coditem"_s,
        [](qint64 first, qint64 last) -> SqlLines {
            // The customer is left joined, so an exchange without one still yields a row, and its
            // isInventory flag is 0 through ifnull.
            return {
                rowSelect({u"i.CodProd"_s, u"i.coditem"_s, dayOf(u"t.dttroca"_s), secondsOf(u"t.hrtroca"_s),
                           rowField(u"i.Qtde"_s), isInventory(u"c.cliente"_s)}),
                u" from trocaitens i join troca t on t.codtroca=i.CodTroca"_s,
                u" left join cadcliente c on c.codcli=i.codcli"_s,
                u" where"_s + KeyRangeScan::between(u"i.coditem"_s, first, last),
                u" and t.dttroca is not null and i.CodProd is not null"_s,
                u" group by i.coditem"_s};
        },
        [&](RowFields& f) {
            const Head h = head(f);
            const double in = orZero(f.quantity());
            sink(h.codprod, entry(h, LedgerEntry::Exchange, in, f.flag()));
        });

    // Raw-material and damage moves, with the sign they are stored with.
    read(
        u"extratomp"_s, u"numtransmp"_s,
        [](qint64 first, qint64 last) -> SqlLines {
            // codmateria serves as the product code and numtransmp as the key, so head reads them
            // like any other source.
            return {rowSelect({u"codmateria"_s, u"numtransmp"_s, dayOf(u"dtmov"_s), secondsOf(u"hrmov"_s),
                               rowField(u"qtde"_s)}),
                    u" from extratomp"_s, u" where"_s + KeyRangeScan::between(u"numtransmp"_s, first, last),
                    u" and dtmov is not null and codmateria is not null"_s};
        },
        [&](RowFields& f) {
            const Head h = head(f);
            sink(h.codprod, entry(h, LedgerEntry::RawMaterial, orZero(f.quantity())));
        });
}

} // namespace sentinora
