// sentinora-shopgen: writes the SQL of a synthetic shop (rows only; load the
// schema of tests/fixtures/shop_schema.sql first). The same generator feeds
// the demo and the benchmarks, so both see every source the stock jobs read.
//
//   sentinora-shopgen [--products N] [--movements M] [--branches B]
//                     [--days D] [--today YYYY-MM-DD] [--seed S] [--mails K]
//
// M is the average number of movement rows per product; they are spread over
// sales, cancelled items, exchanges, purchases, invoices, returns, production,
// goods transfers, branch transfers and raw-material moves, dated within the
// last D days (a few fall on inventory days, a few after today, a few have
// no time). Two stock inventories and one quota inventory count part of the
// products; the last products of the list have no movement at all.
//
// Movement times never fall on a whole minute, inventories always do: no
// movement shares its moment with an inventory, whose order against it the
// server would leave open.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

// Defaults apply when a flag is absent. main checks the ranges after parsing.
struct Options
{
    int products = 300;
    int movements = 40;
    int branches = 3;
    int days = 365;
    int mails = 0;
    unsigned seed = 1;
    // Filled by main from the local clock. --today replaces only the year, month and day.
    std::tm today{};
};

using Row = std::vector<std::string>;

// Collects rows of one table and writes them as multi-row INSERTs.
class Table
{
public:
    // The column list is written verbatim into every INSERT of this table.
    Table(std::string name, std::string columns) : m_name(std::move(name)), m_columns(std::move(columns)) {}
    // Rows left in the buffer are written when the Table leaves scope. Locals are destroyed in
    // reverse order, so a table declared later in a function writes its remainder before the
    // earlier ones.
    ~Table() { flush(); }
    // Each value must already be an SQL literal (from q, num, or "NULL"), because it is joined
    // with commas unchanged.
    void add(const Row& values)
    {
        std::string row = "(";
        for (size_t i = 0; i < values.size(); ++i)
            row += (i ? "," : "") + values[i];
        row += ")";
        m_rows.push_back(std::move(row));
        // Caps one INSERT at 1000 rows, so a large run gives many bounded statements instead of
        // one huge one.
        if (m_rows.size() >= 1000)
            flush();
    }
    void flush()
    {
        // Makes a flush right before destruction harmless: the destructor then writes nothing.
        if (m_rows.empty())
            return;
        std::string sql = "INSERT INTO " + m_name + " (" + m_columns + ") VALUES\n";
        for (size_t i = 0; i < m_rows.size(); ++i)
            sql += (i ? ",\n" : "") + m_rows[i];
        sql += ";\n";
        std::fwrite(sql.data(), 1, sql.size(), stdout);
        m_rows.clear();
    }

private:
    std::string m_name;
    std::string m_columns;
    std::vector<std::string> m_rows;
};

// Wraps the text in single quotes and puts a backslash before any quote or backslash, so O'NEIL
// becomes 'O\'NEIL'.
std::string q(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

// Always four decimals: 2.5 becomes 2.5000, and 0.0001 survives as 0.0001.
std::string num(double v)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    return buf;
}

class Generator
{
public:
    // Every random value comes from this one engine, so equal options and seed give equal output
    // with the same standard library.
    explicit Generator(const Options& o) : m_o(o), m_rng(o.seed) {}

    // Both bounds are inclusive.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }
    bool chance(double p) { return std::bernoulli_distribution(p)(m_rng); }
    // About 5% of quantities have four places (0.0001 to 9.9999). Of the rest, 80% (76% overall)
    // are whole numbers from 1 to 12, and the others are quarter steps from 0.25 to 100.
    double qty()
    {
        if (chance(0.05))
            return pick(1, 99999) / 10000.0; // weights and lengths: four places
        return chance(0.8) ? pick(1, 12) : pick(1, 400) / 4.0;
    }
    // A quantity that is sometimes empty.
    std::string quantity(double value) { return chance(0.005) ? "NULL" : num(value); }
    // The last products of the list never move.
    int product() { return pick(1, std::max(1, m_o.products - m_o.products / 50)); }
    int branch() { return pick(1, m_o.branches); }

    // The day `daysBack` days before today (negative: after it), as 'yyyy-mm-dd'.
    std::string dayBack(int daysBack)
    {
        std::tm t = m_o.today;
        t.tm_mday -= daysBack;
        t.tm_hour = 12;
        std::mktime(&t);
        char buf[16];
        std::strftime(buf, sizeof buf, "'%Y-%m-%d'", &t);
        return buf;
    }
    // A movement's day: mostly within the period, some on the days the
    // inventories were counted, a few pre-dated after today.
    std::string day()
    {
        // The three days match the dates set in inventories(): days / 2 and 30 for the two applied
        // stock inventories, and days / 3 for the applied quota inventory.
        if (chance(0.05)) {
            const int counted[] = {m_o.days / 2, 30, m_o.days / 3};
            return dayBack(counted[pick(0, 2)]);
        }
        // About 1% of movements are dated one to three days after today, outside the jobs'
        // periods.
        if (chance(0.01))
            return dayBack(-pick(1, 3));
        return dayBack(pick(0, m_o.days));
    }
    // A movement's time: never on a whole minute, sometimes empty.
    std::string time()
    {
        if (chance(0.02))
            return "NULL";
        char buf[16];
        // Seconds run from 1 to 59 and are never 0, so no movement falls on the whole minutes the
        // inventories use.
        std::snprintf(buf, sizeof buf, "'%02d:%02d:%02d'", pick(8, 19), pick(0, 59), pick(1, 59));
        return buf;
    }

    void run();

private:
    void people();
    void products();
    void sales(int items);
    void invoices(int items);
    void purchases(int items);
    void production(int items);
    void goodsTransfers(int items);
    void branchTransfers(int items);
    void rawMaterials(int items);
    void cancelsAndExchanges(int items);
    void inventories();
    void branchStock();
    void mails();

    Options m_o;
    std::mt19937 m_rng;
};

const char* const firstNames[] = {"ANA",  "BRUNO", "CARLA", "DIEGO", "ELISA", "FABIO", "GISELE", "HUGO",
                                  "IARA", "JOAO",  "KATIA", "LUCAS", "MARIA", "NUNO",  "OTAVIO", "PAULA"};
const char* const lastNames[] = {"SILVA", "SOUZA", "OLIVEIRA", "SANTOS", "LIMA", "PEREIRA", "COSTA", "ALVES"};
const char* const goods[] = {"CAMISETA", "CALCA JEANS", "TENIS", "BONE",  "MEIA",    "JAQUETA", "VESTIDO",
                             "BERMUDA",  "SAIA",        "CINTO", "BOLSA", "CHINELO", "BLUSA",   "MOLETOM"};
const char* const colours[] = {"AZUL", "PRETO", "BRANCO", "VERMELHO", "VERDE", "CINZA", "BEGE"};

// Fixed reference rows. Sellers take firstNames[1] to [6], so index 0 is skipped here.
void Generator::people()
{
    Table func("cadfunc", "codfunc,nome");
    for (int i = 1; i <= 6; ++i)
        func.add({std::to_string(i), q(std::string("VENDEDOR ") + firstNames[i])});
    Table cli("cadcliente", "codcli,cliente,codpais,pais");
    for (int i = 1; i <= 200; ++i) {
        const std::string name = std::string(firstNames[pick(0, 15)]) + " " + lastNames[pick(0, 7)];
        // About 10% of customers have a NULL codpais, about 9% have 0, and about 10% have a NULL
        // pais.
        cli.add({std::to_string(i), q(name),
                 chance(0.1)   ? "NULL"
                 : chance(0.1) ? "0"
                               : "1058",
                 chance(0.1) ? "NULL" : "'BRASIL'"});
    }
    Table forn("cadfornec", "codfornec,fornecedor");
    for (int i = 1; i <= 20; ++i)
        forn.add({std::to_string(i),
                  q(std::string("FORNECEDOR ") + lastNames[i % 8] + " LTDA " + std::to_string(i))});
    Table cfop("cadcfop", "cfop,descricao");
    cfop.add({"5102", q("Venda de mercadoria")});
    cfop.add({"5202", q("Devolução de compra para comercialização")});
    cfop.add({"1202", q("Devolução de venda de mercadoria")});
    cfop.add({"1102", q("Compra para comercialização")});
    Table emp("cadempresa",
              "codempresa,cnpj,email,fantasia,endereco,numero,bairro,cidade,telefone,telefone2");
    for (int b = 1; b <= m_o.branches; ++b) {
        char cnpj[32];
        // The suffix comes from the branch number: branch 2 gives 0002-74.
        std::snprintf(cnpj, sizeof cnpj, "12.345.678/%04d-%02d", b, (b * 37) % 100);
        // Branch 2 gets an empty bairro, the others "Centro".
        emp.add({std::to_string(b), q(cnpj), q("loja@varejola.example"),
                 q(b == 1 ? "Varejola Modas" : "Varejola Modas Filial " + std::to_string(b)),
                 q("Rua das Flores"), q(std::to_string(100 + b)), b == 2 ? "''" : q("Centro"), q("Curitiba"),
                 q("(41) 3333-000" + std::to_string(b)), "NULL"});
    }
    // A single parameters row, which the per-product stock job selects.
    Table par("cadparametos", "UltBackup");
    par.add({"NULL"});
    Table rec("contasreceber", "codbanco,codcaixa,codconta");
    for (int i = 0; i < 60; ++i)
        rec.add({chance(0.2) ? "NULL" : "1", chance(0.2) ? "NULL" : "1", chance(0.2) ? "NULL" : "2"});
}

void Generator::products()
{
    // Resale (94%) and deleted (4%) are drawn independently. Rows that are not resale or are
    // deleted are the ones the per-product stock job sets to zero.
    Table prod("cadprod",
               "codprod,descricao,referencia,revenda,excluido,qtestoque,quota,pcusto,prvarejo,peso,vlfrete");
    for (int p = 1; p <= m_o.products; ++p) {
        const std::string name = std::string(goods[p % 14]) + " " + colours[p % 7] + " " + std::to_string(p);
        const bool resale = !chance(0.06);
        const bool deleted = chance(0.04);
        prod.add({std::to_string(p), q(name), q("REF" + std::to_string(10000 + p)), resale ? "'S'" : "'N'",
                  deleted ? "'S'" : "'N'", chance(0.03) ? "NULL" : num(pick(0, 50)),
                  chance(0.03) ? "NULL" : num(pick(0, 50)),
                  chance(0.1) ? "NULL" : num(pick(500, 20000) / 100.0), num(pick(1000, 40000) / 100.0),
                  chance(0.2) ? "NULL" : num(pick(1, 30) / 10.0), chance(0.3) ? "NULL" : "0"});
    }
}

void Generator::sales(int items)
{
    Table ped("pedido", "numped,dtpedido,HrPedido,tipopedido,codfuncdeb,codcli,dtcancel,Estatistica");
    Table it("pedidoitens", "numped,codprod,qt");
    // `items` counts item lines, not orders. The inner loop stops as soon as the total is reached,
    // so the last order may hold fewer lines than it drew.
    for (int numped = 1, done = 0; done < items; ++numped) {
        const std::string d = day();
        // Most orders go to a customer, some are booked to an employee, some
        // to both (they count twice in the stock) and some to neither.
        ped.add({std::to_string(numped), d, time(), chance(0.05) ? "'O'" : "'V'",
                 chance(0.35) ? std::to_string(pick(1, 6)) : "NULL",
                 chance(0.7) ? std::to_string(pick(1, 200)) : "NULL", chance(0.03) ? d : "NULL",
                 chance(0.95) ? "'S'" : "'N'"});
        for (int n = pick(1, 4); n > 0 && done < items; --n, ++done)
            it.add({std::to_string(numped), std::to_string(product()), quantity(qty())});
    }
}

void Generator::invoices(int items)
{
    Table nf("nfsaidas",
             "numtranssaida,numnota,dtemissao,hremissao,dtcancel,codcli,tipo,EntSai,Denegada,FinalOperacao");
    Table it("nfsaidasitens", "numtranssaida,codprod,qtsaida,cfop,dtcancelamento");
    for (int n = 1, done = 0; done < items; ++n) {
        // Kinds 0 to 6 (70%) are sales, 7 and 8 (20%) are supplier returns, and 9 (10%) is a sales
        // return booked as 'ENTRADA'.
        const int kind = pick(0, 9); // 0-6 sale, 7-8 return to supplier, 9 sales return
        const char* cfop = kind <= 6 ? "5102" : kind <= 8 ? "5202" : "1202";
        const std::string d = day();
        // The 70% with tipo '1A' are the only ones the quota totals' LIKE '%A%' filter keeps. A
        // cancelled invoice is cancelled on its own day.
        nf.add({std::to_string(n), std::to_string(5000 + n), d, time(), chance(0.03) ? d : "NULL",
                std::to_string(pick(1, 200)), chance(0.7) ? "'1A'" : "'1'",
                kind == 9 ? "'ENTRADA'" : "'SAIDA'", chance(0.97) ? "'N'" : "'S'",
                chance(0.9) ? "'2'" : "'1'"});
        for (int k = pick(1, 3); k > 0 && done < items; --k, ++done)
            it.add({std::to_string(n), std::to_string(product()), quantity(qty()), cfop,
                    chance(0.02) ? d : "NULL"});
    }
}

void Generator::purchases(int items)
{
    Table nf("nfentradas", "numtransent,numnota,codfornec,dtentrada,HrEntrada,dtatualizacao,tipo,CodFilial");
    Table it("nfentradasitens", "numtransent,codprod,qtent");
    // Two of the four kinds, 'AB' and '1A', contain an A.
    const char* kinds[] = {"'1B'", "'AB'", "'1A'", "'B'"};
    for (int n = 1, done = 0; done < items; ++n) {
        const std::string d = day();
        nf.add({std::to_string(n), std::to_string(90000 + n), std::to_string(pick(1, 20)), d, time(),
                chance(0.92) ? d : "NULL", kinds[pick(0, 3)], std::to_string(branch())});
        for (int k = pick(1, 6); k > 0 && done < items; --k, ++done)
            it.add({std::to_string(n), std::to_string(product()), quantity(qty() * pick(2, 6))});
    }
}

void Generator::production(int items)
{
    Table pr("producao", "codproducao,dtproducao,hrproducao");
    Table it("producaoitens", "codproducao,codprod,qt");
    for (int n = 1, done = 0; done < items; ++n) {
        pr.add({std::to_string(n), day(), time()});
        for (int k = pick(1, 3); k > 0 && done < items; --k, ++done)
            it.add({std::to_string(n), std::to_string(product()), quantity(chance(0.7) ? qty() : -qty())});
    }
}

void Generator::goodsTransfers(int items)
{
    Table tr("transferenciamercadoria", "codTransMerc,Tipo,dtfinalizacao,hora");
    Table it("transferenciamercadoriaitens", "codTransMerc,codprod,quantidade");
    for (int n = 1, done = 0; done < items; ++n) {
        tr.add({std::to_string(n), chance(0.5) ? "'E'" : "'S'", day(), time()});
        for (int k = pick(1, 4); k > 0 && done < items; --k, ++done)
            it.add({std::to_string(n), std::to_string(product()), quantity(qty())});
    }
}

void Generator::branchTransfers(int items)
{
    // A transfer needs two distinct branches. With at least two, the loop below always ends.
    if (m_o.branches < 2)
        return;
    Table tr("tabtransferencia", "codtransferencia,dtbaixa");
    Table it("transfitens", "codtransferencia,codprod,qt,codfilialorigem,codfilialdestino,hrbaixa");
    for (int n = 1, done = 0; done < items; ++n) {
        // About 10% of transfers have no dtbaixa. All lines of one transfer share one time.
        tr.add({std::to_string(n), chance(0.9) ? day() : "NULL"});
        const int from = branch();
        int to = branch();
        while (to == from)
            to = branch();
        const std::string hr = time();
        for (int k = pick(1, 4); k > 0 && done < items; --k, ++done)
            it.add({std::to_string(n), std::to_string(product()), quantity(qty()), std::to_string(from),
                    std::to_string(to), hr});
    }
}

void Generator::rawMaterials(int items)
{
    Table mp("extratomp", "codmateria,qtde,tipomov,dtmov,hrmov");
    // 'RA' is listed twice, so half of the moves are RA and a quarter each are MA and AV. Only the
    // negative RA and MA moves reach the quota total.
    const char* kinds[] = {"'RA'", "'MA'", "'AV'", "'RA'"};
    for (int i = 0; i < items; ++i)
        mp.add({std::to_string(product()), quantity(chance(0.8) ? -qty() : qty()), kinds[pick(0, 3)], day(),
                time()});
}

void Generator::cancelsAndExchanges(int items)
{
    Table canc("PedidoCanc", "CodProd,qtde,Data,Hora,numped");
    Table troca("troca", "codtroca,dttroca,hrtroca");
    Table it("trocaitens", "CodTroca,CodProd,Qtde,codcli,numped");
    // For an odd count the exchanges get the extra item: 7 items gives 3 cancellations and 4
    // exchange lines.
    for (int i = 0; i < items / 2; ++i)
        canc.add({std::to_string(product()), quantity(qty()), day(), time(), std::to_string(pick(1, 1000))});
    for (int n = 1, done = 0; done < items - items / 2; ++n) {
        troca.add({std::to_string(n), day(), time()});
        for (int k = pick(1, 2); k > 0 && done < items - items / 2; --k, ++done)
            it.add({std::to_string(n), std::to_string(product()), quantity(qty()),
                    chance(0.7) ? std::to_string(pick(1, 200)) : "NULL", std::to_string(pick(1, 1000))});
    }
}

void Generator::inventories()
{
    // Two stock inventories (half a year and a month ago) and one not yet
    // applied; each counts part of the products, per branch in qt01..qt10.
    Table inv("cadinventario", "codinvent,dtatualiza,HrAtualiza");
    // Inventory 3 has no date and no time. The other two are counted on whole minutes.
    Table it("itensinventario", "codinvent,codprod,qt,qt01,qt02,qt03,qt04,qt05,qt06,qt07,qt08,qt09,qt10");
    Table adj("extratoitens", "numinvent,codprod,qt");
    const int back[] = {m_o.days / 2, 30, 0};
    for (int n = 1; n <= 3; ++n) {
        inv.add({std::to_string(n), n == 3 ? "NULL" : dayBack(back[n - 1]),
                 n == 3   ? "NULL"
                 : n == 1 ? "'15:00:00'"
                          : "'16:00:00'"});
        for (int p = 1; p <= m_o.products; ++p) {
            // Each product has about a 30% chance of being counted in each inventory.
            if (!chance(0.3))
                continue;
            Row row{std::to_string(n), std::to_string(p)};
            double total = 0;
            Row perBranch;
            for (int b = 1; b <= 10; ++b) {
                // Branches above the configured count add 0 to the total and are written as NULL.
                const double c = b <= m_o.branches ? pick(0, 30) : 0;
                total += c;
                perBranch.push_back(b <= m_o.branches && !chance(0.02) ? num(c) : "NULL");
            }
            // qt is the sum of the branch counts: three branches counting 4, 0 and 7 give 11.0000.
            // About 1% of lines are NULL instead.
            row.push_back(chance(0.01) ? "NULL" : num(total));
            row.insert(row.end(), perBranch.begin(), perBranch.end());
            it.add(row);
            // About half of the counted lines get an adjustment row between -5 and 5.
            if (chance(0.5))
                adj.add({std::to_string(n), std::to_string(p), num(pick(-5, 5))});
        }
    }
    // Only inventory 1 is applied ('S'), so it is the only one the quota baseline query can find.
    // Inventory 2, from ten days ago, is not applied.
    Table qinv("inventario", "codinvent,dtinvent,atualizado");
    Table qit("inventarioitens", "codinvent,codprod,QT,hrcont");
    qinv.add({"1", dayBack(m_o.days / 3), "'S'"});
    qinv.add({"2", dayBack(10), "'N'"});
    for (int p = 1; p <= m_o.products; ++p) {
        if (chance(0.4)) {
            // A product may stand on two lines of one count, at one time.
            const char* hr = chance(0.05) ? "'23:59:59'" : "'14:00:00'";
            for (int lines = chance(0.05) ? 2 : 1; lines > 0; --lines)
                qit.add({"1", std::to_string(p), num(pick(0, 40)), hr});
        }
        if (chance(0.2))
            qit.add({"2", std::to_string(p), num(pick(0, 40)), "'10:00:00'"});
    }
}

void Generator::branchStock()
{
    // Stale per-branch rows, a branch that no longer exists, and a few
    // duplicates, as a shop's table collects them over the years.
    Table ef("estoquef", "CodFilial,CodProd,qt");
    // About 90% of product and branch pairs get a row, and some of these are negative.
    for (int p = 1; p <= m_o.products; ++p) {
        for (int b = 1; b <= m_o.branches; ++b) {
            if (chance(0.9))
                ef.add({std::to_string(b), std::to_string(p), num(pick(-5, 40))});
        }
        // The extra rows duplicate a real branch (2%), use branch 99 (1%), or have no branch
        // (0.3%).
        if (chance(0.02))
            ef.add({std::to_string(branch()), std::to_string(p), num(pick(0, 40))});
        if (chance(0.01))
            ef.add({"99", std::to_string(p), num(pick(0, 40))});
        if (chance(0.003))
            ef.add({"NULL", std::to_string(p), num(pick(0, 40))});
    }
}

void Generator::mails()
{
    // With no mails requested, nothing is written, not even the table.
    if (m_o.mails <= 0)
        return;
    std::printf(
        "CREATE TABLE IF NOT EXISTS cadEmail (CodEmail BIGINT AUTO_INCREMENT,DataHora DATETIME, "
        "Assunto VARCHAR(80), Mensagem TEXT ASCII, Enviado CHAR(1) ASCII DEFAULT 'N',DtEnvio DATETIME,"
        "destinatario VARCHAR(200),Usuario varchar(150),PRIMARY KEY (CodEmail)) ENGINE = MyISAM;\n");
    Table mail("cademail", "DataHora,Assunto,Mensagem,destinatario,Usuario");
    for (int i = 1; i <= m_o.mails; ++i) {
        const std::string who = std::string(firstNames[i % 16]) + " " + lastNames[i % 8];
        mail.add({"NOW()", q("Pedido " + std::to_string(1000 + i) + " confirmado"),
                  q("Olá " + who + ", seu pedido " + std::to_string(1000 + i) +
                    " foi separado e segue hoje para entrega. Obrigado pela preferência!"),
                  q(i % 3 == 0 ? "cliente" + std::to_string(i) + "@example.com;financeiro@example.com"
                               : "cliente" + std::to_string(i) + "@example.com"),
                  q(std::string("VENDEDOR ") + firstNames[i % 6])});
    }
}

void Generator::run()
{
    // With autocommit off and a single COMMIT at the end, the whole load forms one transaction for
    // tables that support one.
    std::printf("SET autocommit=0;\n");
    people();
    products();
    // Computed as long before the shares are taken. The shares sum to 1.00, and each is truncated:
    // 300 products × 40 movements = 12000, giving 4800 sales item lines and 1680 invoice lines.
    const long total = long(m_o.products) * m_o.movements;
    auto share = [&](double f) { return int(total * f); };
    // Every table draws from one engine in this order, so reordering or adding a call changes all
    // later values for a given seed.
    sales(share(0.40));
    invoices(share(0.14));
    purchases(share(0.14));
    production(share(0.06));
    goodsTransfers(share(0.06));
    branchTransfers(share(0.08));
    rawMaterials(share(0.06));
    cancelsAndExchanges(share(0.06));
    inventories();
    branchStock();
    mails();
    std::printf("COMMIT;\n");
}

int usage()
{
    std::cerr << "usage: sentinora-shopgen [--products N] [--movements M] [--branches B] [--days D]"
                 " [--today YYYY-MM-DD] [--seed S] [--mails K]\n";
    // Returns exit status 2.
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    const std::time_t now = std::time(nullptr);
    o.today = *std::localtime(&now);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Every flag takes a value, so a flag in the last position fails.
        if (i + 1 >= argc)
            return usage();
        const char* value = argv[++i];
        if (arg == "--products")
            o.products = std::atoi(value);
        else if (arg == "--movements")
            o.movements = std::atoi(value);
        else if (arg == "--branches")
            o.branches = std::atoi(value);
        else if (arg == "--days")
            o.days = std::atoi(value);
        else if (arg == "--mails")
            o.mails = std::atoi(value);
        else if (arg == "--seed")
            o.seed = unsigned(std::strtoul(value, nullptr, 10));
        else if (arg == "--today") {
            // The struct stores years since 1900 and months from 0, so year Y becomes Y − 1900 and
            // month 3 becomes 2. mktime in dayBack normalises out-of-range days later.
            if (std::sscanf(value, "%d-%d-%d", &o.today.tm_year, &o.today.tm_mon, &o.today.tm_mday) != 3)
                return usage();
            o.today.tm_year -= 1900;
            o.today.tm_mon -= 1;
        } else
            return usage();
    }
    // The upper limit of 10 branches matches the ten per-branch columns qt01 to qt10 of the
    // inventory lines.
    if (o.products < 1 || o.movements < 0 || o.branches < 1 || o.branches > 10 || o.days < 1)
        return usage();
    Generator(o).run();
    return 0;
}
