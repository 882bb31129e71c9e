#include "ProductLedger.h"

using namespace Qt::StringLiterals;

namespace sentinora::ProductLedger {
namespace {

// Every active resale product with its baseline day. The latest inventory
// that lists the product gives the day; one whose date is empty gives the
// zero date (its whole history); a product never counted starts on
// 1 January 2000.
QString baselineTable()
{
    // The latest inventory day of each product is grouped apart first, so
    // that the join stays one look-up per product even where the inventory
    // items have no index on the product code. The items are read first and
    // each looks up its inventory: the inventories are few, their items many.
    return u" (select p.codprod,"
           u" case when ultimo.codprod is null then date'2000-01-01'"
           u" else ifnull(ultimo.dia,date'1899-12-30') end desde"
           u" from cadprod p left join"
           u" (select straight_join i.codprod, max(c.dtatualiza) dia"
           u" from itensinventario i, cadinventario c where i.codinvent = c.codinvent"
           u" group by i.codprod) ultimo on ultimo.codprod=p.codprod"
           u" where p.revenda='S' and p.excluido='N') base"_s;
}

// 1 where the row's origin (a name or a fixed text) is exactly
// "INVENTARIO": byte for byte and of the same length, without the case or
// trailing-blank leniency of the collation. Each branch tells it for its own
// rows, so the rows carry a number instead of the name to the sort.
QString inventory(const QString& origin)
{
    return u"("_s + origin + u" = binary 'INVENTARIO' and octet_length("_s + origin + u")=10) inventario"_s;
}

QString period(const QString& column)
{
    return u" and "_s + column + u" between base.desde and current_date"_s;
}

} // namespace

namespace {

const QString memoryTableBytes = QString::number(64 * 1024 * 1024);

} // namespace

SqlLines sessionSettings(const QString& serverSwitches)
{
    // "flag=on,flag=off,...": the names the server knows.
    QStringList known;
    for (const QString& entry : serverSwitches.split(u',', Qt::SkipEmptyParts))
        known.append(entry.section(u'=', 0, 0).trimmed().toLower());
    QStringList flags;
    for (const QString& flag : {u"split_materialized"_s, u"derived_merge"_s}) {
        if (known.contains(flag))
            flags.append(flag + u"=off"_s);
    }
    if (flags.isEmpty())
        return {};
    return {u"SET SESSION optimizer_switch='"_s + flags.join(u',') + u"'"_s};
}

void applySessionSettings(Connection& db)
{
    const SqlLines settings =
        sessionSettings(db.query({u"select @@optimizer_switch"_s}).value(0, 0).toString());
    if (!settings.isEmpty())
        db.execute(settings);
    // Each branch groups its rows in a temporary table of the server. The
    // sales of a large shop (about 700,000 groups for 100,000 products)
    // outgrow the usual 16 MiB for one in memory, and a table that moves to
    // disk half way costs several times more per row; up to 64 MiB, for this
    // session only, they stay in memory. A larger setting of the server
    // stays as it is.
    db.execute({u"SET SESSION tmp_table_size=greatest(@@tmp_table_size,"_s, memoryTableBytes,
                u"), max_heap_table_size=greatest(@@max_heap_table_size,"_s, memoryTableBytes, u")"_s});
}

SqlLines statement()
{
    const QString baseline = baselineTable();
    // Each branch joins its tables in the order written (straight_join):
    // the movement items first, then their document by its key, the names,
    // and the baseline table last. Started from the documents, as the server
    // chose, the whole ledger took a fifth longer at 100,000 products.
    // Branches: 1 sales booked to an employee, 2 sales to a customer (an
    // order with both counts in both), 3 production, 4 goods transferred in,
    // 5 goods transferred out, 6 returns to a supplier (cfop above 5000),
    // 7 sales returns (cfop below 5000), 8 cancelled order items,
    // 9 inventories, 10 posted purchases, 11 exchanges (also without a
    // customer), 12 raw-material and damage moves with their stored sign.
    // Each keeps the joins, filters and grouping of the per-product ledger;
    // the product and its period come from the baseline table. Its rows are
    // cadprod's own (one per product code, the primary key), so the branches
    // do not join cadprod again: that join kept the same rows and cost a
    // look-up per movement.
    // clang-format off
    return {
        u"select ledger.codprod, ledger.saida, ledger.entradas, ledger.inventario"_s,
        u" from ("_s,
        // 1
        u"select straight_join base.codprod codprod, (-1)*sum(pedidoitens.qt) saida,"_s,
        u" 10000.23*0 entradas ,pedido.dtpedido data,"_s + inventory(u"cadfunc.nome"_s) + u","_s,
        u" pedido.HrPedido hora"_s,
        u" , 1 fonte, pedido.numped chave"_s,
        u" from pedidoitens,pedido ,cadfunc,"_s + baseline,
        u" where base.codprod=pedidoitens.codprod"_s,
        u" and pedido.tipopedido<>'O'"_s,
        u" and pedido.codfuncdeb=cadfunc.codfunc"_s,
        u" and pedido.numped=pedidoitens.numped"_s,
        u" and pedido.dtcancel is null"_s,
        period(u"pedido.dtpedido"_s),
        u" and pedido.Estatistica='S'"_s,
        u" group by base.codprod ,pedido.numped"_s,
        u" union ALL"_s,
        // 2
        u"select straight_join base.codprod codprod, (-1)*sum(pedidoitens.qt) saida,"_s,
        u" 10000.23*0 entradas ,pedido.dtpedido data,"_s + inventory(u"cadcliente.cliente"_s) + u","_s,
        u" pedido.HrPedido hora"_s,
        u" , 2 fonte, pedido.numped chave"_s,
        u" from pedidoitens,pedido ,cadcliente,"_s + baseline,
        u" where base.codprod=pedidoitens.codprod"_s,
        u" and pedido.tipopedido<>'O'"_s,
        u" and pedido.codcli=cadcliente.codcli"_s,
        u" and pedido.numped=pedidoitens.numped"_s,
        u" and pedido.dtcancel is null"_s,
        period(u"pedido.dtpedido"_s),
        u" and pedido.Estatistica='S'"_s,
        u" group by base.codprod ,pedido.numped"_s,
        u" union ALL"_s,
        // 3
        u" select straight_join base.codprod codprod,"_s,
        u" 10000.23*0 saida, sum(producaoitens.qt) entradas ,"_s,
        u" producao.dtproducao data, "_s + inventory(u"'FABRICAÇÃO'"_s) + u", producao.hrproducao hora"_s,
        u" , 3 fonte, producao.codproducao chave"_s,
        u" from producaoitens,producao,"_s + baseline,
        u" where base.codprod = producaoitens.codprod"_s,
        u" and producao.codproducao = producaoitens.codproducao"_s,
        period(u"producao.dtproducao"_s),
        u" group by base.codprod, producao.codproducao "_s,
        u" union ALL"_s,
        // 4
        u" select straight_join base.codprod codprod,"_s,
        u" 10000.23*0 saida, sum(transferenciamercadoriaitens.quantidade) entradas ,"_s,
        u" transferenciamercadoria.dtfinalizacao data, "_s + inventory(u"'TRANSFERENCIA DE MERCADORIA'"_s) + u","_s,
        u" transferenciamercadoria.hora hora"_s,
        u" , 4 fonte, transferenciamercadoriaitens.codTransMercItens chave"_s,
        u" from transferenciaMercadoriaItens, transferenciamercadoria,"_s + baseline,
        u" where  transferenciamercadoriaitens.codTransMerc = transferenciamercadoria.codTransMerc"_s,
        u" and  transferenciamercadoriaitens.codprod = base.codprod"_s,
        u" and transferenciamercadoria.Tipo='E'"_s,
        period(u"transferenciamercadoria.dtfinalizacao"_s),
        u" group by transferenciamercadoriaitens.codprod, transferenciamercadoriaitens.codTransMercItens"_s,
        u" union ALL"_s,
        // 5
        u" select straight_join base.codprod codprod,"_s,
        u" (-1)*sum(transferenciamercadoriaitens.quantidade) saida, 10000.23*0 entradas ,"_s,
        u" transferenciamercadoria.dtfinalizacao data, "_s + inventory(u"'TRANSFERENCIA DE MERCADORIA'"_s) + u","_s,
        u" transferenciamercadoria.hora hora"_s,
        u" , 5 fonte, transferenciamercadoriaitens.codTransMercItens chave"_s,
        u" from transferenciaMercadoriaItens, transferenciamercadoria,"_s + baseline,
        u" where  transferenciamercadoriaitens.codTransMerc = transferenciamercadoria.codTransMerc"_s,
        u" and  transferenciamercadoriaitens.codprod = base.codprod"_s,
        u" and transferenciamercadoria.Tipo='S'"_s,
        period(u"transferenciamercadoria.dtfinalizacao"_s),
        u" group by transferenciamercadoriaitens.codprod, transferenciamercadoriaitens.codTransMercItens"_s,
        u" union ALL"_s,
        // 6
        u"SELECT straight_join base.codprod codprod,"_s,
        u" (-1)*SUM(nfsaidasitens.qtsaida) saida, 10000.23*0 entradas ,"_s,
        u" nfsaidas.dtemissao DATA, "_s + inventory(u"'DEVOLUCAO AO FORNECEDOR'"_s) + u", nfsaidas.hremissao hora"_s,
        u" , 6 fonte, nfsaidasitens.numsaidas chave"_s,
        u" FROM nfsaidasitens, nfsaidas, cadcfop,"_s + baseline,
        u" WHERE nfsaidas.numtranssaida = nfsaidasitens.numtranssaida"_s,
        u" AND  nfsaidasitens.codprod = base.codprod"_s,
        u" and nfsaidasitens.cfop = cadcfop.cfop"_s,
        u" AND nfsaidas.dtcancel IS NULL"_s,
        period(u"nfsaidas.dtemissao"_s),
        u" AND cadcfop.descricao LIKE '%devol%' AND nfsaidasitens.cfop > 5000"_s,
        u" GROUP BY nfsaidasitens.numsaidas"_s,
        u" union ALL"_s,
        // 7
        u" select straight_join base.codprod codprod,"_s,
        u" 10000.23*0 saida,  sum(nfsaidasitens.qtsaida) entradas ,"_s,
        u" nfsaidas.dtemissao data,"_s + inventory(u"'Devolução de Venda'"_s) + u",nfsaidas.hremissao hora"_s,
        u" , 7 fonte, nfsaidasitens.numsaidas chave"_s,
        u" from  nfsaidasitens, nfsaidas , cadcfop,"_s + baseline,
        u" where nfsaidasitens.CodProd=base.codprod"_s,
        u" and nfsaidas.numtranssaida = nfsaidasitens.numtranssaida"_s,
        u" and nfsaidasitens.cfop = cadcfop.cfop"_s,
        u" and nfsaidas.dtcancel is null"_s,
        u" AND cadcfop.descricao LIKE '%devol%'"_s,
        period(u"nfsaidas.dtemissao"_s),
        u" AND nfsaidasitens.cfop < 5000"_s,
        u" group by nfsaidasitens.numsaidas,base.codprod"_s,
        u" union ALL"_s,
        // 8
        u" select straight_join base.codprod codprod,"_s,
        u" 10000.23*0 saida,  PedidoCanc.qtde entradas ,"_s,
        u" PedidoCanc.Data data,"_s + inventory(u"'Pedido Cancelado'"_s) + u",PedidoCanc.Hora hora"_s,
        u" , 8 fonte, PedidoCanc.Id chave"_s,
        u" from PedidoCanc,"_s + baseline,
        u" where pedidocanc.CodProd=base.codprod"_s,
        period(u"PedidoCanc.Data"_s),
        u" group by base.codprod, PedidoCanc.Id"_s,
        u" union ALL"_s,
        // 9
        u" select straight_join base.codprod codprod,"_s,
        u" itensinventario.qt saida, itensinventario.qt entradas ,"_s,
        u" cadinventario.dtatualiza data,"_s + inventory(u"'INVENTARIO'"_s) + u", cadinventario.HrAtualiza hora"_s,
        u" , 9 fonte, itensinventario.coditem chave"_s,
        u" from ITENSINVENTARIO,cadinventario,"_s + baseline,
        u" where base.codprod=itensinventario.codprod"_s,
        u" and cadinventario.codinvent=itensinventario.codinvent"_s,
        period(u"cadinventario.dtatualiza"_s),
        u" and cadinventario.dtatualiza is not null "_s,
        u" group by itensinventario.coditem"_s,
        u" union ALL"_s,
        // 10
        u" select straight_join base.codprod codprod, 10000.32*0 saidas,"_s,
        u" sum(nfentradasitens.qtent) entradas ,nfentradas.dtentrada data,"_s + inventory(u"cadfornec.fornecedor"_s) + u","_s,
        u" nfentradas.HrEntrada hora"_s,
        u" , 10 fonte, nfentradasitens.numtransent chave"_s,
        u" from nfentradasitens,nfentradas ,cadfornec,"_s + baseline,
        u" where base.codprod=nfentradasitens.codprod"_s,
        u" and nfentradas.dtatualizacao is not null"_s,
        u" and cadfornec.codfornec=nfentradas.codfornec"_s,
        period(u"nfentradas.dtentrada"_s),
        u" and nfentradas.numtransent=nfentradasitens.numtransent"_s,
        u" and nfentradas.tipo like '%B'"_s,
        u" group by nfentradasitens.numtransent,base.codprod"_s,
        u" union ALL"_s,
        // 11
        u" select straight_join base.codprod codprod,"_s,
        u" 0 saidas, trocaitens.Qtde entradas,"_s,
        u" troca.dttroca data, "_s + inventory(u"cadcliente.cliente"_s) + u", troca.hrtroca "_s,
        u" , 11 fonte, trocaitens.coditem chave"_s,
        u" from trocaitens"_s,
        u" left join cadcliente on trocaitens.codcli = cadcliente.codcli, troca,"_s + baseline,
        u" where base.codprod=trocaitens.CodProd "_s,
        u" and troca.codtroca=trocaitens.CodTroca"_s,
        period(u"troca.dttroca"_s),
        u" group by trocaitens.coditem"_s,
        u" union all "_s,
        // 12
        u" select straight_join base.codprod codprod, "_s,
        u" extratomp.qtde saidas, 0 entradas,"_s,
        u" extratomp.dtmov data, "_s + inventory(u"'AVARIAS'"_s) + u", extratomp.hrmov hora"_s,
        u" , 12 fonte, extratomp.numtransmp chave"_s,
        u" from extratomp,"_s + baseline,
        u" where base.codprod = extratomp.codmateria"_s,
        period(u"extratomp.dtmov"_s),
        u" group by extratomp.numtransmp "_s,
        u" ) ledger"_s,
        // Rows without a time come first within their day; rows of one
        // moment follow the fixed tie order (see the header).
        u" order by ledger.codprod, ledger.data, ledger.hora, ledger.fonte, ledger.chave"_s,
    };
    // clang-format on
}

SqlLines createTable(const QString& table)
{
    SqlLines lines = statement();
    // The rows are numbered as they come, in ledger order.
    lines.prepend(u"create temporary table "_s + table +
                  u" (n bigint unsigned not null auto_increment primary key)"_s);
    return lines;
}

SqlLines lastRow(const QString& table)
{
    return {u"select max(n) from "_s + table};
}

SqlLines rowTexts(const QString& table, qint64 first, qint64 last)
{
    return {
        u"select concat(codprod, ' ', ifnull(saida, ''), ' ', ifnull(entradas, ''), ' ', ifnull(inventario, 0))"_s,
        u" from "_s + table + u" where n between "_s + QString::number(first) + u" and "_s +
            QString::number(last) + u" order by n"_s};
}

} // namespace sentinora::ProductLedger
