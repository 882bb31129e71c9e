#include "QuotaTotals.h"

#include "core/TextHelpers.h"

using namespace Qt::StringLiterals;

namespace sentinora::QuotaTotals {
namespace {

// A product's period: from its inventory's first day (or from the
// beginning) up to today.
QString period(const QString& column, const QString& end)
{
    return u" AND "_s + column + u" <= "_s + end + u" AND (q.inicio is null or "_s + column +
           u" >= q.inicio)"_s;
}

// Documents of the inventory day from before the count time.
QString beforeCount(const QString& date, const QString& time)
{
    return u" AND NOT ifnull(q.achado=1 AND "_s + date + u"=q.dia AND "_s + time + u"<q.hora,0)"_s;
}

} // namespace

SqlLines createBase()
{
    return {u"create temporary table quota_base (codprod int not null primary key, achado int not null,"_s,
            u" inicio date null, dia date null, hora time null, codinvent int null)"_s};
}

SqlLines inventoryLines()
{
    return {
        u"SELECT inventarioitens.codprod, inventarioitens.hrcont, inventario.dtinvent, inventario.codinvent"_s,
        u" FROM inventario, inventarioitens, cadprod"_s,
        u" WHERE inventario.atualizado='S'"_s,
        u" AND inventario.codinvent = inventarioitens.codinvent"_s,
        u" AND cadprod.codprod=inventarioitens.codprod AND cadprod.revenda='S' AND cadprod.excluido='N'"_s,
        // Two applied inventories of one day: the lowest inventory code is the
        // product's baseline. A product counted on several lines of it takes
        // the earliest count time (a line without one last); its lines are
        // summed anyway. The shop's items carry no key of their own to order
        // by. The per-product form picks the same.
        u" ORDER BY inventarioitens.codprod, inventario.dtinvent DESC, inventario.codinvent,"_s,
        u" inventarioitens.hrcont IS NULL, inventarioitens.hrcont"_s,
    };
}

SqlLines totals(const QDate& today)
{
    const QString end = u"'"_s + dateDigits(today) + u"'"_s;
    // Each total keeps the joins and filters of the one-product form: a
    // document without its customer or supplier does not count. The product
    // itself is matched in quota_base, whose rows are the run's own products
    // (active resale ones, one row per code): joining cadprod again kept the
    // same rows and cost a look-up per item, a third of each total's time at
    // 100,000 products.
    // The totals of every product come in one pass: each total reads its
    // movement items in full, in the order they are stored, and joins the
    // rest in the order written (straight_join), the products last. Driven
    // from the products instead, the server would look the items up product
    // by product all over the table.
    // clang-format off
    return {
        u"SELECT 0 tipo, q.codprod, SUM(inventarioitens.qt) qtde"_s,
        u" FROM quota_base q, inventarioitens, inventario"_s,
        u" WHERE inventarioitens.codinvent=inventario.codinvent"_s,
        u" AND inventarioitens.codprod=q.codprod AND inventario.codinvent=q.codinvent"_s,
        u" AND inventario.atualizado='S' AND q.achado=1"_s,
        u" GROUP BY q.codprod"_s,
        u" UNION ALL"_s,
        u" SELECT straight_join 1, q.codprod, SUM(nfentradasitens.qtent)"_s,
        u" FROM nfentradasitens"_s,
        u" inner join nfentradas on nfentradas.numtransent=nfentradasitens.numtransent"_s,
        u" inner join cadfornec on nfentradas.codfornec=cadfornec.codfornec"_s,
        u" inner join quota_base q on nfentradasitens.codprod=q.codprod"_s,
        u" WHERE nfentradas.tipo LIKE '%A%'"_s,
        period(u"nfentradas.dtentrada"_s, end),
        beforeCount(u"nfentradas.dtentrada"_s, u"nfentradas.HrEntrada"_s),
        u" GROUP BY q.codprod"_s,
        u" UNION ALL"_s,
        u" SELECT straight_join 2, q.codprod, SUM(nfsaidasitens.qtsaida)"_s,
        u" FROM nfsaidasitens, nfsaidas, cadcliente, quota_base q"_s,
        u" WHERE nfsaidas.tipo LIKE '%A%'"_s,
        u" AND nfsaidas.numtranssaida=nfsaidasitens.numtranssaida"_s,
        u" AND nfsaidas.codcli=cadcliente.codcli"_s,
        u" AND nfsaidas.EntSai='SAIDA'"_s,
        u" AND nfsaidas.dtcancel is null"_s,
        u" AND nfsaidas.Denegada='N'"_s,
        u" AND nfsaidasitens.dtcancelamento IS NULL"_s,
        u" AND nfsaidas.FinalOperacao<>'1'"_s,
        u" AND nfsaidasitens.codprod=q.codprod"_s,
        period(u"nfsaidas.dtemissao"_s, end),
        beforeCount(u"nfsaidas.dtemissao"_s, u"nfsaidas.hremissao"_s),
        u" GROUP BY q.codprod"_s,
        u" UNION ALL"_s,
        u" SELECT straight_join 3, q.codprod, SUM(nfsaidasitens.qtsaida)"_s,
        u" FROM nfsaidasitens, nfsaidas, cadcliente, quota_base q WHERE nfsaidas.tipo LIKE '%A%'"_s,
        u" AND nfsaidas.numtranssaida=nfsaidasitens.numtranssaida"_s,
        u" AND nfsaidas.codcli=cadcliente.codcli"_s,
        u" AND nfsaidas.EntSai='ENTRADA'"_s,
        u" AND nfsaidas.dtcancel IS NULL"_s,
        u" AND nfsaidas.Denegada='N'"_s,
        u" AND nfsaidasitens.dtcancelamento IS NULL"_s,
        period(u"nfsaidas.dtemissao"_s, end),
        u" AND nfsaidas.FinalOperacao<>1"_s,
        u" AND nfsaidasitens.codprod=q.codprod"_s,
        u" GROUP BY q.codprod"_s,
        u" UNION ALL"_s,
        u" SELECT straight_join 4, q.codprod, SUM(qt) FROM producaoitens, producao, quota_base q WHERE qt>0"_s,
        u" AND producaoitens.codproducao= producao.codproducao"_s,
        period(u"dtproducao"_s, end),
        u" AND producaoitens.codprod=q.codprod"_s,
        u" GROUP BY q.codprod"_s,
        u" UNION ALL"_s,
        u" SELECT straight_join 5, q.codprod, SUM(qtde) FROM extratomp, quota_base q"_s,
        u" WHERE qtde<0"_s,
        u" AND tipomov IN ('RA','MA')"_s,
        period(u"dtmov"_s, end),
        u" AND codmateria=q.codprod"_s,
        u" GROUP BY q.codprod"_s,
        u" UNION ALL"_s,
        u" SELECT straight_join 6, q.codprod, SUM(qt) FROM producaoitens, producao, quota_base q WHERE qt<0"_s,
        u" AND producaoitens.codproducao= producao.codproducao"_s,
        period(u"dtproducao"_s, end),
        u" AND producaoitens.codprod=q.codprod"_s,
        u" GROUP BY q.codprod"_s,
    };
    // clang-format on
}

} // namespace sentinora::QuotaTotals
