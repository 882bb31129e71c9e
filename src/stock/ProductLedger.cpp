#include "ProductLedger.h"

using namespace Qt::StringLiterals;

namespace sentinora::ProductLedger {
namespace {

// The products of a chunk: " between first and last".
QString between(qint64 first, qint64 last)
{
    return u" between "_s + QString::number(first) + u" and "_s + QString::number(last);
}

// Every active resale product with its baseline day. The latest inventory
// that lists the product gives the day; one whose date is empty gives the
// zero date (its whole history); a product never counted starts on
// 1 January 2000.
QString baselineTable(const QString& range)
{
    // The latest inventory day of each product is grouped apart first, so
    // that the join stays one look-up per product even where the inventory
    // items have no index on the product code.
    return u" (select p.codprod,"
           u" case when ultimo.codprod is null then date'2000-01-01'"
           u" else ifnull(ultimo.dia,date'1899-12-30') end desde"
           u" from cadprod p left join"
           u" (select i.codprod, max(c.dtatualiza) dia"
           u" from itensinventario i inner join cadinventario c on i.codinvent = c.codinvent"
           u" where i.codprod"_s +
           range +
           u" group by i.codprod) ultimo on ultimo.codprod=p.codprod"
           u" where p.revenda='S' and p.excluido='N'"
           u" and p.codprod"_s +
           range + u") base"_s;
}

QString period(const QString& column)
{
    return u" and "_s + column + u" between base.desde and current_date"_s;
}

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
}

SqlLines statement(qint64 first, qint64 last)
{
    const QString range = between(first, last);
    const QString baseline = baselineTable(range);
    // The chunk is stated on each movement table's own product code too:
    // where that code has no index, the rows of other products drop out as
    // they are read instead of after the joins. The join on the baseline
    // table implies it, so no row changes.
    const auto chunk = [&range](const QString& column) { return u" and "_s + column + range; };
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
        u"select ledger.codprod, ledger.saida, ledger.entradas,"_s,
        // Byte for byte and of the same length: no case or trailing-blank
        // leniency of the collation.
        u" (ledger.origem = binary 'INVENTARIO' and octet_length(ledger.origem)=10) inventario"_s,
        u" from ("_s,
        // 1
        u"select base.codprod codprod, (-1)*sum(pedidoitens.qt) saida,"_s,
        u" 10000.23*0 entradas ,pedido.dtpedido data,cadfunc.nome origem,"_s,
        u" pedido.HrPedido hora"_s,
        u" , 1 fonte, pedido.numped chave"_s,
        u" from pedidoitens,pedido ,cadfunc,"_s + baseline,
        u" where base.codprod=pedidoitens.codprod"_s,
        chunk(u"pedidoitens.codprod"_s),
        u" and pedido.tipopedido<>'O'"_s,
        u" and pedido.codfuncdeb=cadfunc.codfunc"_s,
        u" and pedido.numped=pedidoitens.numped"_s,
        u" and pedido.dtcancel is null"_s,
        period(u"pedido.dtpedido"_s),
        u" and pedido.Estatistica='S'"_s,
        u" group by base.codprod ,pedido.numped"_s,
        u" union ALL"_s,
        // 2
        u"select base.codprod codprod, (-1)*sum(pedidoitens.qt) saida,"_s,
        u" 10000.23*0 entradas ,pedido.dtpedido data,cadcliente.cliente origem,"_s,
        u" pedido.HrPedido hora"_s,
        u" , 2 fonte, pedido.numped chave"_s,
        u" from pedidoitens,pedido ,cadcliente,"_s + baseline,
        u" where base.codprod=pedidoitens.codprod"_s,
        chunk(u"pedidoitens.codprod"_s),
        u" and pedido.tipopedido<>'O'"_s,
        u" and pedido.codcli=cadcliente.codcli"_s,
        u" and pedido.numped=pedidoitens.numped"_s,
        u" and pedido.dtcancel is null"_s,
        period(u"pedido.dtpedido"_s),
        u" and pedido.Estatistica='S'"_s,
        u" group by base.codprod ,pedido.numped"_s,
        u" union ALL"_s,
        // 3
        u" select base.codprod codprod,"_s,
        u" 10000.23*0 saida, sum(producaoitens.qt) entradas ,"_s,
        u" producao.dtproducao data, 'FABRICAÇÃO' origem, producao.hrproducao hora"_s,
        u" , 3 fonte, producao.codproducao chave"_s,
        u" from producao,producaoitens,"_s + baseline,
        u" where base.codprod = producaoitens.codprod"_s,
        chunk(u"producaoitens.codprod"_s),
        u" and producao.codproducao = producaoitens.codproducao"_s,
        period(u"producao.dtproducao"_s),
        u" group by base.codprod, producao.codproducao "_s,
        u" union ALL"_s,
        // 4
        u" select base.codprod codprod,"_s,
        u" 10000.23*0 saida, sum(transferenciamercadoriaitens.quantidade) entradas ,"_s,
        u" transferenciamercadoria.dtfinalizacao data, 'TRANSFERENCIA DE MERCADORIA' origem,"_s,
        u" transferenciamercadoria.hora hora"_s,
        u" , 4 fonte, transferenciamercadoriaitens.codTransMercItens chave"_s,
        u" from transferenciaMercadoriaItens, transferenciamercadoria,"_s + baseline,
        u" where  transferenciamercadoriaitens.codTransMerc = transferenciamercadoria.codTransMerc"_s,
        u" and  transferenciamercadoriaitens.codprod = base.codprod"_s,
        chunk(u"transferenciamercadoriaitens.codprod"_s),
        u" and transferenciamercadoria.Tipo='E'"_s,
        period(u"transferenciamercadoria.dtfinalizacao"_s),
        u" group by transferenciamercadoriaitens.codprod, transferenciamercadoriaitens.codTransMercItens"_s,
        u" union ALL"_s,
        // 5
        u" select base.codprod codprod,"_s,
        u" (-1)*sum(transferenciamercadoriaitens.quantidade) saida, 10000.23*0 entradas ,"_s,
        u" transferenciamercadoria.dtfinalizacao data, 'TRANSFERENCIA DE MERCADORIA' origem,"_s,
        u" transferenciamercadoria.hora hora"_s,
        u" , 5 fonte, transferenciamercadoriaitens.codTransMercItens chave"_s,
        u" from transferenciaMercadoriaItens, transferenciamercadoria,"_s + baseline,
        u" where  transferenciamercadoriaitens.codTransMerc = transferenciamercadoria.codTransMerc"_s,
        u" and  transferenciamercadoriaitens.codprod = base.codprod"_s,
        chunk(u"transferenciamercadoriaitens.codprod"_s),
        u" and transferenciamercadoria.Tipo='S'"_s,
        period(u"transferenciamercadoria.dtfinalizacao"_s),
        u" group by transferenciamercadoriaitens.codprod, transferenciamercadoriaitens.codTransMercItens"_s,
        u" union ALL"_s,
        // 6
        u"SELECT base.codprod codprod,"_s,
        u" (-1)*SUM(nfsaidasitens.qtsaida) saida, 10000.23*0 entradas ,"_s,
        u" nfsaidas.dtemissao DATA, 'DEVOLUCAO AO FORNECEDOR' origem, nfsaidas.hremissao hora"_s,
        u" , 6 fonte, nfsaidasitens.numsaidas chave"_s,
        u" FROM nfsaidas, nfsaidasitens, cadcfop,"_s + baseline,
        u" WHERE nfsaidas.numtranssaida = nfsaidasitens.numtranssaida"_s,
        u" AND  nfsaidasitens.codprod = base.codprod"_s,
        chunk(u"nfsaidasitens.codprod"_s),
        u" and nfsaidasitens.cfop = cadcfop.cfop"_s,
        u" AND nfsaidas.dtcancel IS NULL"_s,
        period(u"nfsaidas.dtemissao"_s),
        u" AND cadcfop.descricao LIKE '%devol%' AND nfsaidasitens.cfop > 5000"_s,
        u" GROUP BY nfsaidasitens.numsaidas"_s,
        u" union ALL"_s,
        // 7
        u" select base.codprod codprod,"_s,
        u" 10000.23*0 saida,  sum(nfsaidasitens.qtsaida) entradas ,"_s,
        u" nfsaidas.dtemissao data,'Devolução de Venda' origem,nfsaidas.hremissao hora"_s,
        u" , 7 fonte, nfsaidasitens.numsaidas chave"_s,
        u" from  nfsaidas, nfsaidasitens , cadcfop,"_s + baseline,
        u" where nfsaidasitens.CodProd=base.codprod"_s,
        chunk(u"nfsaidasitens.CodProd"_s),
        u" and nfsaidas.numtranssaida = nfsaidasitens.numtranssaida"_s,
        u" and nfsaidasitens.cfop = cadcfop.cfop"_s,
        u" and nfsaidas.dtcancel is null"_s,
        u" AND cadcfop.descricao LIKE '%devol%'"_s,
        period(u"nfsaidas.dtemissao"_s),
        u" AND nfsaidasitens.cfop < 5000"_s,
        u" group by nfsaidasitens.numsaidas,base.codprod"_s,
        u" union ALL"_s,
        // 8
        u" select base.codprod codprod,"_s,
        u" 10000.23*0 saida,  PedidoCanc.qtde entradas ,"_s,
        u" PedidoCanc.Data data,'Pedido Cancelado' origem,PedidoCanc.Hora hora"_s,
        u" , 8 fonte, PedidoCanc.Id chave"_s,
        u" from PedidoCanc,"_s + baseline,
        u" where pedidocanc.CodProd=base.codprod"_s,
        chunk(u"pedidocanc.CodProd"_s),
        period(u"PedidoCanc.Data"_s),
        u" group by PedidoCanc.Id"_s,
        u" union ALL"_s,
        // 9
        u" select base.codprod codprod,"_s,
        u" itensinventario.qt saida, itensinventario.qt entradas ,"_s,
        u" cadinventario.dtatualiza data,'INVENTARIO' origem, cadinventario.HrAtualiza hora"_s,
        u" , 9 fonte, itensinventario.coditem chave"_s,
        u" from cadinventario,ITENSINVENTARIO,"_s + baseline,
        u" where base.codprod=itensinventario.codprod"_s,
        chunk(u"itensinventario.codprod"_s),
        u" and cadinventario.codinvent=itensinventario.codinvent"_s,
        period(u"cadinventario.dtatualiza"_s),
        u" and cadinventario.dtatualiza is not null "_s,
        u" group by itensinventario.coditem"_s,
        u" union ALL"_s,
        // 10
        u" select base.codprod codprod, 10000.32*0 saidas,"_s,
        u" sum(nfentradasitens.qtent) entradas ,nfentradas.dtentrada data,cadfornec.fornecedor origem,"_s,
        u" nfentradas.HrEntrada hora"_s,
        u" , 10 fonte, nfentradasitens.numtransent chave"_s,
        u" from nfentradas,nfentradasitens ,cadfornec,"_s + baseline,
        u" where base.codprod=nfentradasitens.codprod"_s,
        chunk(u"nfentradasitens.codprod"_s),
        u" and nfentradas.dtatualizacao is not null"_s,
        u" and cadfornec.codfornec=nfentradas.codfornec"_s,
        period(u"nfentradas.dtentrada"_s),
        u" and nfentradas.numtransent=nfentradasitens.numtransent"_s,
        u" and nfentradas.tipo like '%B'"_s,
        u" group by nfentradasitens.numtransent,base.codprod"_s,
        u" union ALL"_s,
        // 11
        u" select base.codprod codprod,"_s,
        u" 0 saidas, trocaitens.Qtde entradas,"_s,
        u" troca.dttroca data, cadcliente.cliente origem, troca.hrtroca "_s,
        u" , 11 fonte, trocaitens.coditem chave"_s,
        u" from troca,trocaitens"_s,
        u" left join cadcliente on trocaitens.codcli = cadcliente.codcli,"_s + baseline,
        u" where base.codprod=trocaitens.CodProd "_s,
        chunk(u"trocaitens.CodProd"_s),
        u" and troca.codtroca=trocaitens.CodTroca"_s,
        period(u"troca.dttroca"_s),
        u" group by trocaitens.coditem"_s,
        u" union all "_s,
        // 12
        u" select base.codprod codprod, "_s,
        u" extratomp.qtde saidas, 0 entradas,"_s,
        u" extratomp.dtmov data, 'AVARIAS' origem, extratomp.hrmov hora"_s,
        u" , 12 fonte, extratomp.numtransmp chave"_s,
        u" from extratomp,"_s + baseline,
        u" where base.codprod = extratomp.codmateria"_s,
        chunk(u"extratomp.codmateria"_s),
        period(u"extratomp.dtmov"_s),
        u" group by extratomp.numtransmp "_s,
        u" ) ledger"_s,
        // Rows without a time come first within their day; rows of one
        // moment follow the fixed tie order (see the header).
        u" order by ledger.codprod, ledger.data, ledger.hora, ledger.fonte, ledger.chave"_s,
    };
    // clang-format on
}

} // namespace sentinora::ProductLedger
