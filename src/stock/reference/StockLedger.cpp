/*
 * Builds one product's reference ledger as a single SQL text: twelve selects joined by union all,
 * one per kind of movement, each limited to the product and to the date range the caller passes,
 * as period() builds it. Every select yields nine columns in the same order (reference, code,
 * description, outflow, inflow, date, origin, document number, time), because a union matches
 * columns by position and takes their names from the first select. Most outflows come negated in
 * the outflow column and inflows positive in the inflow column, and the closing order by sorts the
 * whole union by date, then time.
 */
#include "StockLedger.h"

#include "core/TextHelpers.h"

using namespace Qt::StringLiterals;

namespace sentinora::reference::StockLedger {

// Builds the date condition each branch appends right after its own date column: between the
// baseline as dateDigits renders it and the server's current_date. Between includes both ends, so
// movements on the baseline day and on today both count; a baseline later than today makes every
// branch select nothing.
QString period(const QDate& baseline, bool fromInventory)
{
    // The two forms differ only by a trailing space, so the range selected is the same whether or
    // not the ledger starts from an inventory.
    return u" between "_s + dateDigits(baseline) +
           (fromInventory ? u" and current_date"_s : u" and current_date "_s);
}

// `code` is spliced into every branch as the product filter except the sales-return branch, which
// takes `digits`; both go in unquoted, so the caller's text becomes part of the SQL as it stands.
// Rows are grouped per document, so lines of one product in one document merge: an order with two
// lines of product 7, quantities 2 and 3, gives one branch-1 row with outflow -5. Branch 11 leaves
// its time column without an alias; it still lands under hora because the union names columns
// after the first select.
SqlLines statement(const QString& code, const QString& digits, const QString& period)
{
    // Branches: 1 sales booked to an employee, 2 sales to a customer (an
    // order with both counts in both), 3 production, 4 goods transferred in,
    // 5 goods transferred out, 6 returns to a supplier (cfop above 5000),
    // 7 sales returns (cfop below 5000), 8 cancelled order items,
    // 9 inventories, 10 posted purchases, 11 exchanges (also without a
    // customer), 12 raw-material and damage moves with their stored sign.
    // clang-format off
    return {
        // 1
        u"select cadprod.referencia referencia, cadprod.codprod codprod, cadprod.descricao descricao, (-1)*sum(pedidoitens.qt) saida,"_s,
        u" 10000.23*0 entradas ,pedido.dtpedido data,cadfunc.nome origem,pedido.numped pednota,"_s,
        u" pedido.HrPedido hora"_s,
        u" from cadprod,pedidoitens,pedido ,cadfunc"_s,
        u" where cadprod.codprod=pedidoitens.codprod"_s,
        u" and pedido.tipopedido<>'O'"_s,
        u" and pedido.codfuncdeb=cadfunc.codfunc"_s,
        u" and pedido.numped=pedidoitens.numped"_s,
        u" and pedido.dtcancel is null"_s,
        u" and pedido.dtpedido "_s + period,
        u" and cadprod.codprod="_s + code,
        u" and pedido.Estatistica='S'"_s,
        u" group by cadprod.codprod ,pedido.numped"_s,
        u" union ALL"_s,
        // 2
        u"select cadprod.referencia referencia, cadprod.codprod codprod, cadprod.descricao descricao, (-1)*sum(pedidoitens.qt) saida,"_s,
        u" 10000.23*0 entradas ,pedido.dtpedido data,cadcliente.cliente origem,pedido.numped pednota,"_s,
        u" pedido.HrPedido hora"_s,
        u" from cadprod,pedidoitens,pedido ,cadcliente"_s,
        u" where cadprod.codprod=pedidoitens.codprod"_s,
        u" and pedido.tipopedido<>'O'"_s,
        u" and pedido.codcli=cadcliente.codcli"_s,
        u" and pedido.numped=pedidoitens.numped"_s,
        u" and pedido.dtcancel is null"_s,
        u" and pedido.dtpedido "_s + period,
        u" and cadprod.codprod="_s + code,
        u" and pedido.Estatistica='S'"_s,
        u" group by cadprod.codprod ,pedido.numped"_s,
        u" union ALL"_s,
        // 3
        u" select cadprod.referencia referencia,"_s,
        u" cadprod.codprod codprod, cadprod.descricao descricao,"_s,
        u" 10000.23*0 saida, sum(producaoitens.qt) entradas ,"_s,
        u" producao.dtproducao data, 'FABRICAÇÃO' origem,"_s,
        u" producao.codproducao pednota , producao.hrproducao hora"_s,
        u" from producao,cadprod,producaoitens"_s,
        u" where cadprod.codprod = producaoitens.codprod"_s,
        u" and producao.codproducao = producaoitens.codproducao"_s,
        u" and cadprod.codprod="_s + code,
        u" and producao.dtproducao "_s + period,
        u" group by cadprod.codprod, producao.codproducao "_s,
        u" union ALL"_s,
        // 4
        u" select cadprod.referencia referencia,"_s,
        u" cadprod.codprod codprod, cadprod.descricao descricao,"_s,
        u" 10000.23*0 saida, sum(transferenciamercadoriaitens.quantidade) entradas ,"_s,
        u" transferenciamercadoria.dtfinalizacao data, 'TRANSFERENCIA DE MERCADORIA' origem,"_s,
        u" transferenciamercadoria.codTransMerc pednota , transferenciamercadoria.hora hora"_s,
        u" from transferenciaMercadoriaItens, transferenciamercadoria,cadprod"_s,
        u" where  transferenciamercadoriaitens.codTransMerc = transferenciamercadoria.codTransMerc"_s,
        u" and  transferenciamercadoriaitens.codprod = cadprod.codprod"_s,
        u" and transferenciamercadoria.Tipo='E'"_s,
        u" and transferenciamercadoria.dtfinalizacao "_s + period,
        u" and cadprod.codprod="_s + code,
        u" group by transferenciamercadoriaitens.codprod, transferenciamercadoriaitens.codTransMercItens"_s,
        u" union ALL"_s,
        // 5
        u" select cadprod.referencia referencia,"_s,
        u" cadprod.codprod codprod, cadprod.descricao descricao,"_s,
        u" (-1)*sum(transferenciamercadoriaitens.quantidade) saida, 10000.23*0 entradas ,"_s,
        u" transferenciamercadoria.dtfinalizacao data, 'TRANSFERENCIA DE MERCADORIA' origem,"_s,
        u" transferenciamercadoria.codTransMerc pednota , transferenciamercadoria.hora hora"_s,
        u" from transferenciaMercadoriaItens, transferenciamercadoria,cadprod"_s,
        u" where  transferenciamercadoriaitens.codTransMerc = transferenciamercadoria.codTransMerc"_s,
        u" and  transferenciamercadoriaitens.codprod = cadprod.codprod"_s,
        u" and transferenciamercadoria.Tipo='S'"_s,
        u" and cadprod.codprod="_s + code,
        u" and transferenciamercadoria.dtfinalizacao "_s + period,
        u" group by transferenciamercadoriaitens.codprod, transferenciamercadoriaitens.codTransMercItens"_s,
        u" union ALL"_s,
        // 6
        u"SELECT cadprod.referencia referencia,"_s,
        u" cadprod.codprod codprod, cadprod.descricao descricao,"_s,
        u" (-1)*SUM(nfsaidasitens.qtsaida) saida, 10000.23*0 entradas ,"_s,
        u" nfsaidas.dtemissao DATA, 'DEVOLUCAO AO FORNECEDOR' origem,"_s,
        u" nfsaidas.numnota pednota , nfsaidas.hremissao hora"_s,
        u" FROM nfsaidas, nfsaidasitens, cadprod, cadcfop"_s,
        u" WHERE nfsaidas.numtranssaida = nfsaidasitens.numtranssaida"_s,
        u" AND  nfsaidasitens.codprod = cadprod.codprod"_s,
        u" and nfsaidasitens.cfop = cadcfop.cfop"_s,
        u" AND nfsaidas.dtcancel IS NULL"_s,
        u" and nfsaidas.dtemissao "_s + period,
        u" AND cadcfop.descricao LIKE '%devol%' AND nfsaidasitens.cfop > 5000"_s,
        u" AND nfsaidasitens.codprod="_s + code,
        u" GROUP BY nfsaidasitens.numsaidas"_s,
        u" union ALL"_s,
        // 7
        u" select cadprod.referencia referencia, cadprod.codprod codprod,"_s,
        u" cadprod.descricao descricao,10000.23*0 saida,  sum(nfsaidasitens.qtsaida) entradas ,"_s,
        u" nfsaidas.dtemissao data,'Devolução de Venda'"_s,
        u" origem,nfsaidas.numnota pednota ,nfsaidas.hremissao hora"_s,
        u" from  nfsaidas, nfsaidasitens ,cadprod, cadcfop"_s,
        u" where nfsaidasitens.CodProd=cadprod.codprod"_s,
        u" and nfsaidas.numtranssaida = nfsaidasitens.numtranssaida"_s,
        u" and nfsaidasitens.cfop = cadcfop.cfop"_s,
        u" and nfsaidas.dtcancel is null"_s,
        u" AND cadcfop.descricao LIKE '%devol%'"_s,
        u" and nfsaidas.dtemissao "_s + period,
        u" AND nfsaidasitens.cfop < 5000"_s,
        u" and cadprod.codprod="_s + digits,
        u" group by nfsaidasitens.numsaidas,cadprod.codprod"_s,
        u" union ALL"_s,
        // 8
        u" select cadprod.referencia referencia, cadprod.codprod codprod,"_s,
        u" cadprod.descricao descricao,10000.23*0 saida,  PedidoCanc.qtde entradas ,"_s,
        u" PedidoCanc.Data data,'Pedido Cancelado' origem,PedidoCanc.numped pednota ,PedidoCanc.Hora hora"_s,
        u" from PedidoCanc,cadprod"_s,
        u" where pedidocanc.CodProd=cadprod.codprod"_s,
        u" and cadprod.codprod="_s + code,
        u" and PedidoCanc.Data "_s + period,
        u" group by PedidoCanc.Id"_s,
        u" union ALL"_s,
        // 9
        u" select cadprod.referencia referencia, cadprod.codprod codprod, cadprod.descricao descricao,"_s,
        u" itensinventario.qt saida, itensinventario.qt entradas ,"_s,
        u" cadinventario.dtatualiza data,'INVENTARIO' origem,cadinventario.codinvent pednota,"_s,
        u" cadinventario.HrAtualiza hora"_s,
        u" from cadprod,cadinventario,ITENSINVENTARIO"_s,
        u" where cadprod.codprod=itensinventario.codprod"_s,
        u" and cadinventario.codinvent=itensinventario.codinvent"_s,
        u" and cadinventario.dtatualiza "_s + period,
        u" and cadprod.codprod="_s + code,
        u" and cadinventario.dtatualiza is not null "_s,
        u" group by itensinventario.coditem"_s,
        u" union ALL"_s,
        // 10
        u" select cadprod.referencia referencia, cadprod.codprod codprod, cadprod.descricao descricao, 10000.32*0 saidas,"_s,
        u" sum(nfentradasitens.qtent) entradas ,nfentradas.dtentrada data,cadfornec.fornecedor origem,nfentradas.numnota pednota,"_s,
        u" nfentradas.HrEntrada hora"_s,
        u" from cadprod,nfentradas,nfentradasitens ,cadfornec"_s,
        u" where cadprod.codprod=nfentradasitens.codprod"_s,
        u" and nfentradas.dtatualizacao is not null"_s,
        u" and cadfornec.codfornec=nfentradas.codfornec"_s,
        u" and nfentradas.dtentrada "_s + period,
        u" and nfentradas.numtransent=nfentradasitens.numtransent"_s,
        u" and nfentradas.tipo like '%B'"_s,
        u" and cadprod.codprod="_s + code,
        u" and nfentradas.tipo like '%B'"_s,
        u" group by nfentradasitens.numtransent,cadprod.codprod"_s,
        u" union ALL"_s,
        // 11
        u" select cadprod.Referencia referencia, cadprod.codprod codprod,"_s,
        u" cadprod.descricao descricao,0 saidas, trocaitens.Qtde entradas,"_s,
        u" troca.dttroca data, cadcliente.cliente origem, trocaitens.numped pednota,"_s,
        u" troca.hrtroca "_s,
        u" from cadprod, troca,trocaitens"_s,
        u" left join cadcliente on trocaitens.codcli = cadcliente.codcli"_s,
        u" where cadprod.codprod=trocaitens.CodProd "_s,
        u" and troca.codtroca=trocaitens.CodTroca"_s,
        u" and troca.dttroca "_s + period,
        u" and cadprod.CodProd="_s + code,
        u" group by trocaitens.coditem"_s,
        u" union all "_s,
        // 12
        u" select cadprod.Referencia referencia, cadprod.codprod codprod, "_s,
        u" cadprod.descricao descricao, extratomp.qtde saidas, 0 entradas,"_s,
        u" extratomp.dtmov data, 'AVARIAS' origem, 0 pednota, extratomp.hrmov hora"_s,
        u" from cadprod, extratomp"_s,
        u" where cadprod.codprod = extratomp.codmateria"_s,
        u" and extratomp.codmateria = "_s + code,
        u" and extratomp.dtmov "_s + period,
        u" group by extratomp.numtransmp "_s,
        u" order by Data,hora"_s,
    };
    // clang-format on
}

} // namespace sentinora::reference::StockLedger
