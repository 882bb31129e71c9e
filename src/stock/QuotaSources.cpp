/*
 * Reads the rows a quota job works from: the items of updated inventories, and then purchases,
 * sales and entry invoices, production and raw-material moves. Each source is scanned a key range
 * at a time through scanRows. Each row is read field by field, in its select's order, into an
 * InventoryLine or a Movement, and handed to the caller's callback. A row's kind comes from its
 * source, a flag the query computes or the sign of its quantity.
 */
#include "QuotaSources.h"

#include "RowFields.h"

using namespace Qt::StringLiterals;

namespace sentinora {
namespace {

// The filters every invoice of the quota shares: a kind with an A, not
// cancelled, not denied, the item not cancelled, to a known customer.
const QString invoiceFilters = u" and s.tipo like '%A%' and s.dtcancel is null and s.Denegada='N'"
                               u" and i.dtcancelamento is null and s.dtemissao is not null"_s;

} // namespace

// Only inventories with atualizado='S' are read, and each item becomes one line. The day, time and
// quantity are read through RowFields' own day, seconds and quantity readers.
void QuotaSources::inventoryLines(const std::function<void(const InventoryLine&)>& each)
{
    scanRows(
        m_db, u"inventario"_s, u"codinvent"_s,
        [](qint64 first, qint64 last) -> SqlLines {
            return {rowSelect({u"i.codprod"_s, u"v.codinvent"_s, rowField(u"to_days(v.dtinvent)"_s),
                               rowField(u"time_to_sec(i.hrcont)"_s), rowField(u"i.qt"_s)}),
                    u" from inventario v join inventarioitens i on i.codinvent=v.codinvent"_s,
                    u" where"_s + KeyRangeScan::between(u"v.codinvent"_s, first, last) +
                        u" and v.atualizado='S'"_s};
        },
        [&](RowFields& f) {
            InventoryLine line{};
            line.codprod = f.integer();
            line.codinvent = f.integer();
            line.day = f.day();
            line.seconds = f.seconds();
            line.qt = f.quantity();
            each(line);
        });
}

void QuotaSources::movements(const std::function<void(const Movement&)>& each)
{
    // Reads the four leading fields every movement query shares. An empty quantity counts as 0.
    // The day is read as a plain integer, so each query below excludes rows whose date is null.
    const auto movement = [&](RowFields& f, Kind kind) {
        Movement m{};
        m.codprod = f.integer();
        m.kind = kind;
        m.day = qint32(f.integer());
        m.seconds = f.seconds();
        m.qt = f.quantity().value_or(0.0);
        return m;
    };

    // Purchases of a kind with an A from a known supplier, posted or not.
    scanRows(
        m_db, u"nfentradas"_s, u"numtransent"_s,
        [](qint64 first, qint64 last) -> SqlLines {
            // The inner join with cadfornec drops purchases whose supplier is not in that table.
            return {rowSelect({u"i.codprod"_s, u"to_days(n.dtentrada)"_s,
                               rowField(u"time_to_sec(n.HrEntrada)"_s), rowField(u"i.qtent"_s)}),
                    u" from nfentradas n join nfentradasitens i on i.numtransent=n.numtransent"_s,
                    u" join cadfornec f on f.codfornec=n.codfornec"_s,
                    u" where"_s + KeyRangeScan::between(u"n.numtransent"_s, first, last),
                    u" and n.tipo like '%A%' and n.dtentrada is not null and i.codprod is not null"_s};
        },
        [&](RowFields& f) { each(movement(f, Purchase)); });

    // Sales invoices (not for final use) and entry invoices issued.
    scanRows(
        m_db, u"nfsaidasitens"_s, u"numsaidas"_s,
        [](qint64 first, qint64 last) -> SqlLines {
            // The range is on the item key numsaidas, not the invoice. The fifth field is 1 only
            // for the SAIDA branch of the filter, and ifnull turns a null test into 0.
            return {rowSelect({u"i.codprod"_s, u"to_days(s.dtemissao)"_s,
                               rowField(u"time_to_sec(s.hremissao)"_s), rowField(u"i.qtsaida"_s),
                               u"ifnull(s.EntSai='SAIDA' and s.FinalOperacao<>'1',0)"_s}),
                    u" from nfsaidasitens i join nfsaidas s on s.numtranssaida=i.numtranssaida"_s,
                    u" join cadcliente c on c.codcli=s.codcli"_s,
                    u" where"_s + KeyRangeScan::between(u"i.numsaidas"_s, first, last) + invoiceFilters,
                    u" and ((s.EntSai='SAIDA' and s.FinalOperacao<>'1')"_s,
                    u" or (s.EntSai='ENTRADA' and s.FinalOperacao<>1)) and i.codprod is not null"_s};
        },
        [&](RowFields& f) {
            Movement m = movement(f, SalesInvoice);
            // An ENTRADA invoice passes the filter with flag 0, so it becomes EntryInvoice. A
            // SAIDA with FinalOperacao other than '1' keeps SalesInvoice.
            if (!f.flag())
                m.kind = EntryInvoice;
            each(m);
        });

    // Production: what comes out of it counts in, what goes into it out.
    scanRows(
        m_db, u"producao"_s, u"codproducao"_s,
        [](qint64 first, qint64 last) -> SqlLines {
            // Production has no time column, so its time field is an empty string. Items with qt=0
            // are excluded.
            return {rowSelect({u"i.codprod"_s, u"to_days(p.dtproducao)"_s, u"''"_s, u"i.qt"_s}),
                    u" from producao p join producaoitens i on i.codproducao=p.codproducao"_s,
                    u" where"_s + KeyRangeScan::between(u"p.codproducao"_s, first, last),
                    u" and i.qt<>0 and p.dtproducao is not null and i.codprod is not null"_s};
        },
        [&](RowFields& f) {
            Movement m = movement(f, ProductionIn);
            // The sign alone picks the kind: qt -3 gives ProductionOut with the quantity still -3,
            // and qt 2 stays ProductionIn.
            if (m.qt < 0)
                m.kind = ProductionOut;
            each(m);
        });

    // Raw material consumed, stored negative.
    scanRows(
        m_db, u"extratomp"_s, u"numtransmp"_s,
        [](qint64 first, qint64 last) -> SqlLines {
            // Only negative moves of tipomov RA or MA are read, with codmateria taken as the
            // product code.
            return {
                rowSelect({u"codmateria"_s, u"to_days(dtmov)"_s, u"''"_s, u"qtde"_s}), u" from extratomp"_s,
                u" where"_s + KeyRangeScan::between(u"numtransmp"_s, first, last),
                u" and qtde<0 and tipomov in ('RA','MA') and dtmov is not null and codmateria is not null"_s};
        },
        [&](RowFields& f) { each(movement(f, RawMaterial)); });
}

} // namespace sentinora
