/*
 * Builds the SQL text of the per-product branch stock rebuild, each statement returned as a list
 * of lines for the connection to join. Product, branch, day and time arguments are pasted into the
 * text as given, so D goes in unquoted and H inside quotes. The three row writes instead carry
 * named parameters that the caller binds. The same-day and later sum queries for transfers share
 * two private builders; each is called once with the destination-branch condition (incoming) and
 * once with the origin-branch condition (outgoing).
 */
#include "BranchStatements.h"

using namespace Qt::StringLiterals;

namespace sentinora::reference::BranchStatements {

// A two-table update joined on codprod: every estoquef row of a product with revenda='N' gets qt
// 0, whatever its branch.
SqlLines zeroNonResale()
{
    return {
        u" UPDATE cadprod, estoquef SET estoquef.qt=0"_s,
        u" WHERE cadprod.revenda='N'"_s,
        u" and cadprod.codprod=estoquef.codprod"_s,
    };
}

// Rows whose CodFilial matches no codempresa go. A row with a null CodFilial makes NOT IN yield
// unknown, so it stays.
SqlLines deleteUnknownBranches()
{
    return {
        u"delete FROM estoquef"_s,
        u" where CodFilial  not in ("_s,
        u" select  codempresa from cadempresa );"_s,
    };
}

// One row per distinct branch number; a null CodFilial comes back as a row of its own.
SqlLines branches()
{
    return {u"select distinct(CodFilial) codfilial FROM estoquef"_s};
}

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

SqlLines stockRows(const QString& p, const QString& b)
{
    // The oldest row first: it is the duplicate that goes.
    return {u"select * from estoquef where codprod="_s + p, u"and codfilial="_s + b, u"order by codestfil"_s};
}

SqlLines deleteRow(const QString& codestfil)
{
    return {u"delete from estoquef"_s, u"where codestfil="_s + codestfil};
}

// Newest date first, then newest time, so limit 1 keeps the latest count with its ten count
// columns qt01 to qt10.
SqlLines latestInventory(const QString& p)
{
    return {
        u"select cadinventario.dtatualiza,cadinventario.HrAtualiza,"_s,
        u" itensinventario.qt01, itensinventario.qt02, itensinventario.qt03,"_s,
        u" itensinventario.qt04, itensinventario.qt05, itensinventario.qt06,"_s,
        u" itensinventario.qt07, itensinventario.qt08, itensinventario.qt09, itensinventario.qt10"_s,
        u" from cadinventario , itensinventario"_s,
        u"where cadinventario.codinvent = itensinventario.codinvent"_s,
        u" and itensinventario.codprod="_s + p,
        // Two items of one moment: the one entered first, as in the
        // set-based job.
        u"order by cadinventario.dtatualiza desc, cadinventario.HrAtualiza desc, itensinventario.coditem"_s,
        u"limit 1"_s,
    };
}

namespace {

// The day must match exactly and the time must be strictly later than H. A movement in the very
// second of the count is therefore left out, since the count already holds it.
SqlLines transfersSameDay(const QString& branchLine, const QString& p, const QString& d, const QString& h)
{
    return {
        u"select ifnull(sum(transfitens.qt),0) qtde"_s,
        u" from transfitens,tabtransferencia"_s,
        u"where transfitens.codprod="_s + p,
        branchLine,
        u"and transfitens.codtransferencia = tabtransferencia.codtransferencia"_s,
        u"and tabtransferencia.dtbaixa="_s + d,
        u"and transfitens.hrbaixa>'"_s + h + u"'"_s,
    };
}

// `filter` is either a clause starting with " and" or a single space that adds no condition; only
// transfers with a dtbaixa, that is settled ones, are summed.
SqlLines transfersAfter(const QString& branchLine, const QString& p, const QString& filter)
{
    return {
        u"select ifnull(sum(transfitens.qt),0) qtde"_s,
        u" from transfitens,tabtransferencia"_s,
        u"where transfitens.codprod="_s + p,
        branchLine,
        u"and transfitens.codtransferencia = tabtransferencia.codtransferencia"_s,
        u"and tabtransferencia.dtbaixa is not null"_s,
        filter,
    };
}

// The receiving branch; used for incoming sums.
QString destination(const QString& b)
{
    return u"and transfitens.codfilialdestino="_s + b;
}

// The sending branch; used for outgoing sums.
QString origin(const QString& b)
{
    return u"and transfitens.codfilialorigem="_s + b;
}

} // namespace

SqlLines transfersInSameDay(const QString& p, const QString& b, const QString& d, const QString& h)
{
    return transfersSameDay(destination(b), p, d, h);
}

SqlLines transfersOutSameDay(const QString& p, const QString& b, const QString& d, const QString& h)
{
    return transfersSameDay(origin(b), p, d, h);
}

// Only entries whose tipo ends in B and whose dtatualizacao is set are summed; the day and time
// rules match those of the same-day transfers.
SqlLines purchasesSameDay(const QString& p, const QString& b, const QString& d, const QString& h)
{
    return {
        u"select ifnull(sum(nfentradasitens.qtent),0) qtde "_s,
        u"from nfentradas, nfentradasitens"_s,
        u"where nfentradas.numtransent = nfentradasitens.numtransent"_s,
        u"and nfentradas.tipo like '%B'"_s,
        u"and nfentradasitens.codprod="_s + p,
        u"and nfentradas.CodFilial="_s + b,
        u"and nfentradas.dtatualizacao is not null"_s,
        u"and nfentradas.dtentrada="_s + d,
        u"and nfentradas.HrEntrada>'"_s + h + u"'"_s,
    };
}

SqlLines transfersInAfter(const QString& p, const QString& b, const QString& filter)
{
    return transfersAfter(destination(b), p, filter);
}

SqlLines transfersOutAfter(const QString& p, const QString& b, const QString& filter)
{
    return transfersAfter(origin(b), p, filter);
}

SqlLines purchasesAfter(const QString& p, const QString& b, const QString& filter)
{
    return {
        u"select ifnull(sum(nfentradasitens.qtent),0) qtde "_s,
        u"from nfentradas, nfentradasitens"_s,
        u"where nfentradas.numtransent = nfentradasitens.numtransent"_s,
        u"and nfentradas.tipo like '%B'"_s,
        u"and nfentradas.dtatualizacao is not null"_s,
        u"and nfentradas.CodFilial="_s + b,
        u"and nfentradasitens.codprod="_s + p,
        filter,
    };
}

// Branch 1 is the main branch, so this sums what every other branch holds; ifnull turns a product
// with no such rows into 0.
SqlLines otherBranchesTotal(const QString& p)
{
    return {
        u"select ifnull(sum(qt),0) qt from estoquef "_s,
        u"where CodFilial<>1 "_s,
        u"and estoquef.CodProd="_s + p,
    };
}

SqlLines mainBranchRows(const QString& p)
{
    return {u"select * from estoquef where codprod="_s + p, u"and codfilial=1"_s};
}

// Overwrites the row's quantity outright; the caller uses it to give a rebuild its starting value.
SqlLines setQuantity()
{
    return {u"update estoquef set qt=:qt where codestfil=:id"_s};
}

SqlLines addQuantity()
{
    // The stored value plus the step, read and written in one statement: the
    // row holds whatever the previous step stored.
    return {u"update estoquef set qt=ifnull(qt,0)+:qt where codestfil=:id"_s};
}

// codestfil is left out, so the caller fetches it with last_insert_id right after the insert.
SqlLines insertRow()
{
    return {u"insert into estoquef (codprod, qt, codfilial) values (:codprod, :qt, :codfilial)"_s};
}

} // namespace sentinora::reference::BranchStatements
