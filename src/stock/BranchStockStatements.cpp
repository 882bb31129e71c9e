/*
 * Builds the SQL text of the set-based branch stock recalculation as SqlLines, line by line, from
 * fixed table and column names plus branch numbers and product code ranges given as digits. Each
 * public function returns one statement. movementSums is the exception: it merges six movement
 * queries, built by the local helpers, into one union grouped by product and part. The count table
 * from createCountTable must exist in the session before movementSums runs, since every part joins
 * it.
 */
#include "BranchStockStatements.h"

using namespace Qt::StringLiterals;

namespace sentinora::BranchStockStatements {
namespace {

// Builds an inclusive range condition, so first 100 and last 199 gives "CodProd between 100 and
// 199".
QString range(const QString& column, qint64 first, qint64 last)
{
    return column + u" between "_s + QString::number(first) + u" and "_s + QString::number(last);
}

// Transfers of branch B on the side `side` (codfilialdestino or
// codfilialorigem): on the inventory's day after its hour, or later.
QString transfersSameDay(MovementPart part, const QString& side, const QString& b)
{
    // The plain join with filial_contagem keeps only counted products, and only transfers
    // completed on the inventory's day after its hour. The part number is written as a constant
    // column so the outer query can group by it.
    return u" select straight_join transfitens.codprod, "_s + QString::number(part) +
           u" parte, transfitens.qt qtde"
           u" from transfitens, tabtransferencia, filial_contagem"
           u" where transfitens.codprod=filial_contagem.codprod"
           u" and transfitens."_s +
           side + u'=' + b +
           u" and transfitens.codtransferencia = tabtransferencia.codtransferencia"
           u" and tabtransferencia.dtbaixa=filial_contagem.dia"
           u" and transfitens.hrbaixa>filial_contagem.hora"_s;
}

// A product never counted takes every completed transfer.
QString transfersAfter(MovementPart part, const QString& side, const QString& b)
{
    // The left join keeps products with no count row, where filial_contagem.codprod is null, and
    // these take every transfer with a completion day. Counted products take only transfers
    // completed on a later day than their inventory.
    return u" select straight_join transfitens.codprod, "_s + QString::number(part) +
           u" parte, transfitens.qt qtde"
           u" from transfitens"
           u" inner join tabtransferencia on transfitens.codtransferencia = tabtransferencia.codtransferencia"
           u" left join filial_contagem on filial_contagem.codprod=transfitens.codprod"
           u" where transfitens."_s +
           side + u'=' + b +
           u" and tabtransferencia.dtbaixa is not null"
           u" and (filial_contagem.codprod is null or tabtransferencia.dtbaixa>filial_contagem.dia)"_s;
}

// Posted purchases of branch B; only counted products take them.
QString purchases(MovementPart part, const QString& b, const QString& moment)
{
    // The caller passes the moment condition: same day after the hour, or a later day. The join
    // with filial_contagem drops every product that has no count row.
    return u" select straight_join nfentradasitens.codprod, "_s + QString::number(part) +
           u" parte, nfentradasitens.qtent qtde"
           u" from nfentradasitens, nfentradas, filial_contagem"
           u" where nfentradas.numtransent = nfentradasitens.numtransent"
           u" and nfentradas.tipo like '%B'"
           u" and nfentradasitens.codprod=filial_contagem.codprod"
           u" and nfentradas.CodFilial="_s +
           b +
           u" and nfentradas.dtatualizacao is not null"
           u" and "_s +
           moment;
}

} // namespace

// Sets to 0 the estoquef rows of every product whose cadprod.revenda is 'N', in one statement over
// the join.
SqlLines zeroNonResale()
{
    return {
        u" UPDATE cadprod, estoquef SET estoquef.qt=0"_s,
        u" WHERE cadprod.revenda='N'"_s,
        u" and cadprod.codprod=estoquef.codprod"_s,
    };
}

// Removes every estoquef row whose CodFilial has no cadempresa.codempresa.
SqlLines deleteUnknownBranches()
{
    return {
        u"delete FROM estoquef"_s,
        u" where CodFilial  not in ("_s,
        u" select  codempresa from cadempresa );"_s,
    };
}

SqlLines branches()
{
    return {u"select distinct(CodFilial) codfilial FROM estoquef"_s};
}

// The same list as resaleProducts, narrowed to products with excluido 'N'.
SqlLines activeProducts()
{
    return {
        u"select codprod, descricao, qtestoque "_s,
        u"from cadprod where revenda='S'"_s,
        u" and excluido='N'"_s,
    };
}

SqlLines resaleProducts()
{
    return {u"select codprod, descricao, qtestoque from cadprod where revenda='S'"_s};
}

// Builds the count column's name with the number zero-padded to two digits: "7" gives "qt07" and
// "10" gives "qt10". "0", "11" or text that is not a number gives an empty string.
QString countColumn(const QString& branch)
{
    bool ok = false;
    const int number = branch.toInt(&ok);
    if (!ok || number < 1 || number > 10)
        return QString();
    return u"qt%1"_s.arg(number, 2, 10, QChar(u'0'));
}

QString countedInBranch(const QString& branch)
{
    const QString column = countColumn(branch);
    // The literal 0 lets the inventory query keep the same shape for a branch without a count
    // column.
    return column.isEmpty() ? u"0"_s : u"itensinventario."_s + column;
}

SqlLines createCountTable()
{
    // One row per product, because codprod is the primary key.
    return {u"create temporary table filial_contagem"_s,
            u" (codprod int not null primary key, dia date not null, hora varchar(32) not null)"_s};
}

// "limit 0" copies the column definitions of estoquef and no rows.
SqlLines createNewQuantityTable()
{
    // The same type as the stored quantity: a value goes in and comes out
    // unchanged.
    return {u"create temporary table filial_calculado (primary key (codestfil))"_s,
            u" select codestfil, qt from estoquef limit 0"_s};
}

// Orders by product and then codestfil, so each product's lowest codestfil comes first in its
// group.
SqlLines branchRows(const QString& b, qint64 first, qint64 last)
{
    return {
        u"select codestfil, CodProd from estoquef"_s,
        u" where CodFilial="_s + b + u" and "_s + range(u"CodProd"_s, first, last),
        u" order by CodProd, codestfil"_s,
    };
}

SqlLines inventoryItems(const QString& counted)
{
    // With this order, the first row read for each product is its latest inventory item. For two
    // items with the same day and hour, the lower coditem comes first.
    return {
        u"select itensinventario.codprod, cadinventario.dtatualiza, cadinventario.HrAtualiza,"_s,
        u" "_s + counted,
        u" from cadinventario, itensinventario"_s,
        u" where cadinventario.codinvent = itensinventario.codinvent"_s,
        // Two items of one moment: the one entered first.
        u" order by itensinventario.codprod, cadinventario.dtatualiza desc, cadinventario.HrAtualiza desc,"_s,
        u" itensinventario.coditem"_s,
    };
}

SqlLines movementSums(const QString& b)
{
    // Each part reads its items in full, in the order they are stored, and
    // joins their document and the count table by key (straight_join: in the
    // order written). Driven from the counted products instead, the server
    // looks the items up product by product all over the table.
    const QString in = u"codfilialdestino"_s;
    const QString out = u"codfilialorigem"_s;
    return {
        u"select codprod, parte, sum(qtde) qtde from ("_s,
        transfersSameDay(TransfersInSameDay, in, b),
        u" union all"_s,
        purchases(
            PurchasesSameDay, b,
            u"nfentradas.dtentrada=filial_contagem.dia and nfentradas.HrEntrada>filial_contagem.hora"_s),
        u" union all"_s,
        transfersSameDay(TransfersOutSameDay, out, b),
        u" union all"_s,
        transfersAfter(TransfersInAfter, in, b),
        u" union all"_s,
        transfersAfter(TransfersOutAfter, out, b),
        u" union all"_s,
        purchases(PurchasesAfter, b, u"nfentradas.dtentrada>filial_contagem.dia"_s),
        u") movimento group by codprod, parte"_s,
    };
}

SqlLines otherBranchesTotals(qint64 first, qint64 last)
{
    // Branch 1 is left out of the sum, because the main branch's figure is worked out from these
    // totals.
    return {
        u"select CodProd, sum(qt) qt from estoquef"_s,
        u" where CodFilial<>1 and "_s + range(u"CodProd"_s, first, last),
        u" group by CodProd"_s,
    };
}

} // namespace sentinora::BranchStockStatements
