/*
 * Builds the SQL text of the quota recalculation: a lookup of the product's latest applied quota
 * inventory, the period and cut-off fragments derived from it, six movement totals, the inventory
 * total and the final update. periods() needs the Baseline filled from the baseline() result, and
 * its texts are spliced into each total's WHERE clause, so all totals of one product cover the
 * same days. Values are concatenated into the text, except in write(), which uses the named
 * parameters QT and COD.
 */
#include "QuotaStatements.h"

#include "core/TextHelpers.h"

using namespace Qt::StringLiterals;

namespace sentinora::reference::QuotaStatements {

// `digits` is placed unquoted after codprod=. The "IS NULL" key sorts rows that have a count time
// before rows without one, so a timed count wins over an untimed one of the same inventory.
SqlLines baseline(const QString& digits)
{
    return {
        u" SELECT inventarioitens.hrcont hrcont, inventario.dtinvent,inventario.codinvent"_s,
        u" FROM inventario , inventarioitens"_s,
        u" WHERE inventario.atualizado='S'"_s,
        u" and inventario.codinvent = inventarioitens.codinvent"_s,
        u" AND inventarioitens.codprod="_s + digits,
        // Ties as in the set-based job: the lowest inventory code of the day,
        // its earliest count time.
        u" ORDER BY inventario.dtinvent DESC, inventario.codinvent,"_s,
        u" inventarioitens.hrcont IS NULL, inventarioitens.hrcont  limit 1"_s,
    };
}

Periods periods(const Baseline& baseline, const QDate& today)
{
    // Every period ends at `today` inclusive, quoted in the dateDigits form.
    const QString end = u"'"_s + dateDigits(today) + u"'"_s;
    Periods p;
    // With no baseline, everything up to today counts and there is no inventory day to cut.
    if (!baseline.found) {
        p.purchases = u" AND nfentradas.dtentrada <= "_s + end;
        p.invoices = u" AND nfsaidas.dtemissao   <= "_s + end;
        p.production = u" AND dtproducao           <= "_s + end;
        p.rawMaterials = u" AND dtmov                <= "_s + end;
        // A single space, not an empty string, so appending it to the period text still leaves a
        // space before the next condition.
        p.purchaseCutoff = u" "_s;
        p.salesCutoff = u" "_s;
        return p;
    }
    // A count at "23:59:59" covers the whole day, so the period starts the next day. A count at
    // "14:00:00" on day D starts on D, and the cut-offs below remove that day's earlier movements.
    const QDate first = baseline.hrcont == u"23:59:59"_s ? baseline.dtinvent.addDays(1) : baseline.dtinvent;
    const QString start = u"'"_s + dateDigits(first) + u"'"_s;
    p.purchases = u" AND nfentradas.dtentrada between "_s + start + u" and "_s + end;
    p.invoices = u" AND nfsaidas.dtemissao   between "_s + start + u" and "_s + end;
    p.production = u" AND dtproducao           between "_s + start + u" and "_s + end;
    p.rawMaterials = u" AND dtmov                between "_s + start + u" and "_s + end;
    const QString day = dateDigits(baseline.dtinvent);
    // Worked case for a count at "14:00:00" on day D: a purchase entered on D at 13:30:00 is
    // excluded, and one at 15:00:00 is added. The comparison is on the "hh:mm:ss" text.
    p.purchaseCutoff =
        u" and nfentradas.numtransent not in ( select  nfentradas.numtransent  from nfentradas "
        u" where nfentradas.dtentrada = "_s +
        day + u" and nfentradas.HrEntrada<"_s + u"'"_s + baseline.hrcont + u"'"_s + u")"_s;
    p.salesCutoff = u" and nfsaidas.numtranssaida not in ( select  nfsaidas.numtranssaida  from nfsaidas "
                    u" where nfsaidas.dtemissao = "_s +
                    day + u" and nfsaidas.hremissao<"_s + u"'"_s + baseline.hrcont + u"'"_s + u")"_s;
    return p;
}

SqlLines purchases(const Periods& p, const QString& code)
{
    // Only entries whose tipo contains an A count. The inner joins also drop items whose supplier
    // or product row is missing.
    return {
        u"SELECT IFNULL(SUM(nfentradasitens.qtent),0) qtde"_s,
        u" FROM nfentradas"_s,
        u" inner join nfentradasitens on nfentradas.numtransent=nfentradasitens.numtransent"_s,
        u" inner join cadfornec on nfentradas.codfornec=cadfornec.codfornec"_s,
        u" inner join cadprod on cadprod.codprod=nfentradasitens.codprod"_s,
        u" WHERE nfentradas.tipo LIKE '%A%'"_s,
        p.purchases + p.purchaseCutoff,
        u" AND nfentradasitens.codprod="_s + code,
    };
}

SqlLines salesInvoices(const Periods& p, const QString& code)
{
    // Leaves out cancelled or denied invoices, cancelled items and FinalOperacao '1'. The caller
    // subtracts this total.
    return {
        u"SELECT IFNULL(SUM(nfsaidasitens.qtsaida),0) qtde"_s,
        u" FROM nfsaidas,nfsaidasitens,cadprod,cadcliente "_s,
        u" WHERE nfsaidas.tipo LIKE '%A%'"_s,
        u" AND nfsaidas.numtranssaida=nfsaidasitens.numtranssaida"_s,
        u" AND nfsaidas.codcli=cadcliente.codcli"_s,
        u" AND nfsaidas.EntSai='SAIDA'"_s,
        u" AND nfsaidas.dtcancel is null"_s,
        u" AND nfsaidas.Denegada='N'"_s,
        u" AND nfsaidasitens.dtcancelamento IS NULL"_s,
        u" AND nfsaidas.FinalOperacao<>'1'"_s,
        u" AND cadprod.codprod=nfsaidasitens.codprod"_s,
        p.invoices + p.salesCutoff,
        u" AND cadprod.codprod="_s + code,
    };
}

SqlLines entryInvoices(const Periods& p, const QString& code)
{
    // Returns booked on nfsaidas with EntSai 'ENTRADA'. They take the period but not the
    // inventory-day cut-off, and the caller adds them.
    return {
        u"SELECT IFNULL(SUM(nfsaidasitens.qtsaida),0) qtde"_s,
        u" FROM nfsaidas,nfsaidasitens,cadprod,cadcliente WHERE nfsaidas.tipo LIKE '%A%'"_s,
        u" AND nfsaidas.numtranssaida=nfsaidasitens.numtranssaida"_s,
        u" AND nfsaidas.codcli=cadcliente.codcli"_s,
        u" AND nfsaidas.EntSai='ENTRADA'"_s,
        u" AND nfsaidas.dtcancel IS NULL"_s,
        u" AND nfsaidas.Denegada='N'"_s,
        u" AND nfsaidasitens.dtcancelamento IS NULL"_s + p.invoices,
        u" AND nfsaidas.FinalOperacao<>1"_s,
        u" AND cadprod.codprod=nfsaidasitens.codprod"_s,
        u" AND cadprod.codprod="_s + code,
    };
}

SqlLines productionIn(const Periods& p, const QString& code)
{
    // Only positive lines, so the total is zero or more.
    return {
        u"SELECT IFNULL(SUM(qt),0) qtde FROM producaoitens,producao WHERE qt>0"_s,
        u" AND producaoitens.codproducao= producao.codproducao"_s + p.production,
        u" AND producaoitens.codprod="_s + code,
    };
}

SqlLines rawMaterials(const Periods& p, const QString& code)
{
    // Only negative RA and MA moves, so the sum is zero or less and the caller adds it as it is.
    return {
        u"SELECT IFNULL(SUM(qtde),0) qtde FROM extratomp "_s,
        u" WHERE qtde<0"_s,
        u" AND tipomov IN ('RA'"_s,
        u",'MA')"_s + p.rawMaterials,
        u" AND codmateria="_s + code,
    };
}

SqlLines productionOut(const Periods& p, const QString& code)
{
    // Only negative production lines. Like rawMaterials, the result is zero or less.
    return {
        u"SELECT IFNULL(SUM(qt),0) qtde FROM producaoitens,producao WHERE qt<0"_s,
        u" AND producaoitens.codproducao= producao.codproducao"_s + p.production,
        u" AND producaoitens.codprod="_s + code,
    };
}

SqlLines inventoryTotal(const QString& code, const QString& codinvent)
{
    // Sums every line of the product, so a product counted on two lines gets both quantities. It
    // requires atualizado 'S', as baseline() does.
    return {
        u" SELECT IFNULL(SUM(INVENTARIOITENS.QT),0) soma "_s,
        u" FROM inventarioitens,inventario"_s,
        u" WHERE  inventarioitens.codinvent=inventario.codinvent"_s,
        u" AND inventarioitens.codprod="_s + code + u" AND INVENTARIO.codinvent="_s + codinvent +
            u" AND inventario.atualizado="_s + u"'"_s + u"S"_s + u"'"_s,
    };
}

SqlLines write()
{
    // The quota<>:QT condition leaves rows that already hold the value untouched.
    return {u"update cadprod set quota=:QT"_s, u" where codprod=:COD"_s, u" AND  quota<>:QT"_s};
}

} // namespace sentinora::reference::QuotaStatements
