/*
 * Fills the shop tables with rows for tests through one connection, m_db. Every row goes through
 * insert, which binds values by name. The document methods take a code from next for their header
 * table, insert the header, then one item row per line carrying that code, and return the code.
 * The read helpers use scalar or query on the same connection.
 */
#include "ShopBuilder.h"

#include "core/Errors.h"

using namespace Qt::StringLiterals;

namespace sentinora::test {

// Builds the statement from the value names in order: {codprod: 7, qt: 2} on pedidoitens gives
// INSERT INTO pedidoitens (codprod,qt) VALUES (:codprod,:qt).
void ShopBuilder::insert(const QString& table, const SqlParams& values)
{
    QStringList names;
    QStringList placeholders;
    for (const auto& [name, value] : values) {
        names.append(name);
        placeholders.append(u':' + name);
    }
    // Table and column names go into the text as given and only the values are bound, so names
    // must be plain identifiers.
    m_db.execute({QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(table, names.join(u','), placeholders.join(u','))},
                 values);
}

void ShopBuilder::product(int code, const Product& p)
{
    // An empty descricao becomes e.g. PRODUTO 12 for code 12, and the reference is always REF plus
    // the code. A null revenda or excluido is sent as SQL NULL.
    insert(QStringLiteral("cadprod"),
           {{QStringLiteral("codprod"), code},
            {QStringLiteral("descricao"),
             p.descricao.isEmpty() ? QStringLiteral("PRODUTO %1").arg(code) : p.descricao},
            {QStringLiteral("referencia"), QStringLiteral("REF%1").arg(code)},
            {QStringLiteral("revenda"), p.revenda.isNull() ? QVariant() : QVariant(p.revenda)},
            {QStringLiteral("excluido"), p.excluido.isNull() ? QVariant() : QVariant(p.excluido)},
            {QStringLiteral("qtestoque"), p.qtestoque},
            {QStringLiteral("quota"), p.quota}});
}

void ShopBuilder::company(int codempresa, const QString& cnpj, const SqlParams& more)
{
    SqlParams values{{QStringLiteral("codempresa"), codempresa}, {QStringLiteral("cnpj"), cnpj}};
    // Extra columns from more follow codempresa and cnpj.
    values += more;
    insert(QStringLiteral("cadempresa"), values);
}

QVariant ShopBuilder::scalar(const QString& sql)
{
    // Returns the first column of the first row; a query with no row throws Error naming the SQL.
    const ResultSet rows = m_db.query({sql});
    if (rows.isEmpty())
        throw Error(QStringLiteral("no row: ") + sql);
    return rows.value(0, 0);
}

void ShopBuilder::employee(int codfunc, const QString& nome)
{
    // An empty name becomes e.g. FUNC 3 for codfunc 3; customer and supplier below do the same
    // with CLIENTE and FORNEC.
    insert(u"cadfunc"_s,
           {{u"codfunc"_s, codfunc}, {u"nome"_s, nome.isEmpty() ? u"FUNC %1"_s.arg(codfunc) : nome}});
}

void ShopBuilder::customer(int codcli, const QString& cliente)
{
    insert(u"cadcliente"_s, {{u"codcli"_s, codcli},
                             {u"cliente"_s, cliente.isEmpty() ? u"CLIENTE %1"_s.arg(codcli) : cliente}});
}

void ShopBuilder::supplier(int codfornec, const QString& fornecedor)
{
    insert(u"cadfornec"_s,
           {{u"codfornec"_s, codfornec},
            {u"fornecedor"_s, fornecedor.isEmpty() ? u"FORNEC %1"_s.arg(codfornec) : fornecedor}});
}

void ShopBuilder::cfop(int code, const QString& descricao)
{
    insert(u"cadcfop"_s, {{u"cfop"_s, code}, {u"descricao"_s, descricao}});
}

int ShopBuilder::sale(const Sale& s)
{
    // The order number comes from next for pedido and is repeated on every item row.
    const int numped = next(u"pedido"_s);
    insert(u"pedido"_s, {{u"numped"_s, numped},
                         {u"dtpedido"_s, s.date},
                         {u"HrPedido"_s, s.time},
                         {u"tipopedido"_s, s.tipopedido},
                         {u"codfuncdeb"_s, s.codfuncdeb},
                         {u"codcli"_s, s.codcli},
                         {u"dtcancel"_s, s.dtcancel},
                         {u"Estatistica"_s, s.estatistica}});
    // One pedidoitens row per line, in the order of s.items.
    for (const Line& line : s.items)
        insert(u"pedidoitens"_s, {{u"numped"_s, numped}, {u"codprod"_s, line.codprod}, {u"qt"_s, line.qt}});
    return numped;
}

int ShopBuilder::purchase(const Purchase& p)
{
    const int numtransent = next(u"nfentradas"_s);
    insert(u"nfentradas"_s, {{u"numtransent"_s, numtransent},
                             {u"numnota"_s, 90000 + numtransent},
                             {u"codfornec"_s, p.codfornec},
                             {u"dtentrada"_s, p.date},
                             {u"HrEntrada"_s, p.time},
                             {u"dtatualizacao"_s, p.posted ? QVariant(p.date) : QVariant()},
                             {u"tipo"_s, p.tipo},
                             {u"CodFilial"_s, p.codfilial}});
    for (const Line& line : p.items)
        insert(u"nfentradasitens"_s,
               {{u"numtransent"_s, numtransent}, {u"codprod"_s, line.codprod}, {u"qtent"_s, line.qt}});
    return numtransent;
}

int ShopBuilder::invoice(const Invoice& i)
{
    const int numtranssaida = next(u"nfsaidas"_s);
    insert(u"nfsaidas"_s, {{u"numtranssaida"_s, numtranssaida},
                           {u"numnota"_s, 5000 + numtranssaida},
                           {u"dtemissao"_s, i.date},
                           {u"hremissao"_s, i.time},
                           {u"dtcancel"_s, i.dtcancel},
                           {u"codcli"_s, i.codcli},
                           {u"tipo"_s, i.tipo},
                           {u"EntSai"_s, i.entSai},
                           {u"Denegada"_s, i.denegada},
                           {u"FinalOperacao"_s, i.finalOperacao}});
    for (const Line& line : i.items)
        insert(u"nfsaidasitens"_s, {{u"numtranssaida"_s, numtranssaida},
                                    {u"codprod"_s, line.codprod},
                                    {u"qtsaida"_s, line.qt},
                                    {u"cfop"_s, i.cfop},
                                    {u"dtcancelamento"_s, i.itemCancelled}});
    return numtranssaida;
}

int ShopBuilder::production(const QDate& date, const QVariant& time, const QList<Line>& items)
{
    // Production, transfers, exchanges and inventories below follow the sale's shape: header row
    // first, then items that repeat its code.
    const int code = next(u"producao"_s);
    insert(u"producao"_s, {{u"codproducao"_s, code}, {u"dtproducao"_s, date}, {u"hrproducao"_s, time}});
    for (const Line& line : items)
        insert(u"producaoitens"_s,
               {{u"codproducao"_s, code}, {u"codprod"_s, line.codprod}, {u"qt"_s, line.qt}});
    return code;
}

int ShopBuilder::goodsTransfer(const QString& tipo, const QDate& date, const QVariant& time,
                               const QList<Line>& items)
{
    const int code = next(u"transferenciamercadoria"_s);
    insert(u"transferenciamercadoria"_s,
           {{u"codTransMerc"_s, code}, {u"Tipo"_s, tipo}, {u"dtfinalizacao"_s, date}, {u"hora"_s, time}});
    for (const Line& line : items)
        insert(u"transferenciamercadoriaitens"_s,
               {{u"codTransMerc"_s, code}, {u"codprod"_s, line.codprod}, {u"quantidade"_s, line.qt}});
    return code;
}

int ShopBuilder::branchTransfer(const QVariant& dtbaixa, const QVariant& hrbaixa, int from, int to,
                                const QList<Line>& items)
{
    const int code = next(u"tabtransferencia"_s);
    // The header holds only the code and dtbaixa; the branches and hrbaixa are repeated on each
    // item row.
    insert(u"tabtransferencia"_s, {{u"codtransferencia"_s, code}, {u"dtbaixa"_s, dtbaixa}});
    for (const Line& line : items)
        insert(u"transfitens"_s, {{u"codtransferencia"_s, code},
                                  {u"codprod"_s, line.codprod},
                                  {u"qt"_s, line.qt},
                                  {u"codfilialorigem"_s, from},
                                  {u"codfilialdestino"_s, to},
                                  {u"hrbaixa"_s, hrbaixa}});
    return code;
}

void ShopBuilder::rawMaterial(int codprod, const QVariant& qtde, const QString& tipomov, const QDate& date,
                              const QVariant& time)
{
    // One movement row, with no code from next and nothing returned.
    insert(u"extratomp"_s, {{u"codmateria"_s, codprod},
                            {u"qtde"_s, qtde},
                            {u"tipomov"_s, tipomov},
                            {u"dtmov"_s, date},
                            {u"hrmov"_s, time}});
}

void ShopBuilder::cancelledItem(int codprod, const QVariant& qtde, const QDate& date, const QVariant& time)
{
    insert(u"PedidoCanc"_s, {{u"CodProd"_s, codprod},
                             {u"qtde"_s, qtde},
                             {u"Data"_s, date},
                             {u"Hora"_s, time},
                             {u"numped"_s, next(u"PedidoCanc"_s)}});
}

int ShopBuilder::exchange(const QDate& date, const QVariant& time, const QList<Line>& items,
                          const QVariant& codcli)
{
    const int code = next(u"troca"_s);
    insert(u"troca"_s, {{u"codtroca"_s, code}, {u"dttroca"_s, date}, {u"hrtroca"_s, time}});
    // Each item row gets the exchange code twice, as CodTroca and as numped, plus the same codcli.
    for (const Line& line : items)
        insert(u"trocaitens"_s, {{u"CodTroca"_s, code},
                                 {u"CodProd"_s, line.codprod},
                                 {u"Qtde"_s, line.qt},
                                 {u"codcli"_s, codcli},
                                 {u"numped"_s, code}});
    return code;
}

int ShopBuilder::stockInventory(const QVariant& dtatualiza, const QVariant& hrAtualiza,
                                const QList<CountedItem>& items)
{
    const int code = next(u"cadinventario"_s);
    insert(u"cadinventario"_s,
           {{u"codinvent"_s, code}, {u"dtatualiza"_s, dtatualiza}, {u"HrAtualiza"_s, hrAtualiza}});
    for (const CountedItem& item : items) {
        // Each item's row starts with the code, codprod and total qt; per-branch counts follow.
        SqlParams values{{u"codinvent"_s, code}, {u"codprod"_s, item.codprod}, {u"qt"_s, item.qt}};
        for (auto it = item.perBranch.cbegin(); it != item.perBranch.cend(); ++it)
            values.append({u"qt%1"_s.arg(it.key(), 2, 10, QChar(u'0')), it.value()});
        insert(u"itensinventario"_s, values);
    }
    return code;
}

int ShopBuilder::quotaInventory(const QDate& dtinvent, bool applied, const QList<QuotaItem>& items)
{
    const int code = next(u"inventario"_s);
    insert(u"inventario"_s,
           {{u"codinvent"_s, code}, {u"dtinvent"_s, dtinvent}, {u"atualizado"_s, applied ? u"S"_s : u"N"_s}});
    for (const QuotaItem& item : items)
        insert(u"inventarioitens"_s, {{u"codinvent"_s, code},
                                      {u"codprod"_s, item.codprod},
                                      {u"QT"_s, item.qt},
                                      {u"hrcont"_s, item.hrcont}});
    return code;
}

int ShopBuilder::branchStock(const QVariant& codfilial, int codprod, const QVariant& qt)
{
    insert(u"estoquef"_s, {{u"CodFilial"_s, codfilial}, {u"CodProd"_s, codprod}, {u"qt"_s, qt}});
    // last_insert_id is kept per connection, so this reads the key of the row just inserted on
    // m_db.
    return scalar(u"select last_insert_id()"_s).toInt();
}

QVariant ShopBuilder::stock(int codprod)
{
    // codprod goes into the text as a number; a missing product throws through scalar.
    return scalar(u"select qtestoque from cadprod where codprod=%1"_s.arg(codprod));
}

QVariant ShopBuilder::quota(int codprod)
{
    return scalar(u"select quota from cadprod where codprod=%1"_s.arg(codprod));
}

QList<QVariant> ShopBuilder::branchRows(int codprod, int codfilial)
{
    const ResultSet rows = m_db.query(
        {u"select qt from estoquef where CodProd=%1 and CodFilial=%2 order by codestfil"_s.arg(codprod).arg(
            codfilial)});
    QList<QVariant> values;
    for (int i = 0; i < rows.rowCount(); ++i)
        values.append(rows.value(i, 0));
    return values;
}

int ShopBuilder::rowCount(const QString& table, const QString& where)
{
    // where is appended as raw SQL, and an empty where counts the whole table: (pedido, codcli=5)
    // gives select count(*) from pedido where codcli=5.
    return scalar(u"select count(*) from "_s + table + (where.isEmpty() ? QString() : u" where "_s + where))
        .toInt();
}

} // namespace sentinora::test
