#include "ProductFieldRepair.h"

#include "KeyRangeScan.h"
#include "core/Errors.h"

#include <QSet>
#include <QSqlQuery>
#include <exception>

using namespace Qt::StringLiterals;

namespace sentinora {

const QStringList& productRepairColumns()
{
    // clang-format off
    static const QStringList columns{
        u"percfrete"_s, u"MultiploVenda"_s, u"UndEquivalenteFortes"_s, u"quota"_s, u"qtestoque"_s,
        u"vllucromenpreco"_s, u"cubagem"_s, u"vldollar"_s, u"qtNaGrade"_s, u"ComissProducao"_s, u"HrHomem"_s,
        u"IndMaoDeObra"_s, u"IndBanho"_s, u"IndOuro"_s, u"VLCustoProducao"_s, u"PerCustoProducao"_s,
        u"PCustoCont"_s, u"comisfixa"_s, u"pesoLiq"_s, u"VlSugeridoBR"_s, u"VlSugeridoPR"_s, u"VlDollarReais"_s,
        u"MarkUpAtacadoMPr"_s, u"MarkUpAtacado"_s, u"PercLucroAtacadoMPr"_s, u"PercLucroAtacado"_s,
        u"VlLucroAtacadoMPr"_s, u"VlLucroAtacado"_s, u"MenorPrAtacado"_s, u"PrAtacado"_s, u"MarkUpMPreco"_s,
        u"MarkUp"_s, u"PerFecop"_s, u"VlFECOP"_s, u"percdifconcorrente"_s, u"VlComissExt"_s, u"PerComissExt"_s,
        u"prconcorrente"_s, u"vlcredcofins"_s, u"perccredcofins"_s, u"gerencial"_s, u"vlBaseST"_s,
        u"vldebipi"_s, u"percdebipi"_s, u"percsubstituicao"_s, u"vlsubstituicao"_s, u"vlcomissvarejo"_s,
        u"percomissvarejo"_s, u"vlclucromenorprvarejo"_s, u"menorprvarejo"_s, u"vllucrovarejo"_s, u"prvarejo"_s,
        u"vl_icms_antec"_s, u"per_icms_antec"_s, u"vlcofins"_s, u"percofins"_s, u"vlinss"_s, u"perinss"_s,
        u"vlcsll"_s, u"percsll"_s, u"vlirpj"_s, u"perirpj"_s, u"vlfgts"_s, u"perfgts"_s, u"pfrete"_s, u"peso"_s,
        u"sugindice"_s, u"PRBRUTO"_s, u"MARGELUCROBRUTO"_s, u"PRCUSTOBRUTO"_s, u"MAODEOBRA"_s, u"PEDRA"_s,
        u"INDICE"_s, u"CUSTOUNITARIO"_s, u"VALOROURO"_s, u"CAMADA"_s, u"OUTROS"_s, u"FOLHEACAO"_s,
        u"XLargura"_s, u"XAltura"_s, u"Largura"_s, u"Perca"_s, u"PesoAU"_s, u"custocont"_s, u"vlmenorpreco"_s,
        u"punit"_s, u"vlfixComissao"_s, u"vlcomissao"_s, u"pmensalidade"_s, u"iss"_s, u"vllucro"_s,
        u"perlucro"_s, u"percustoop"_s, u"pcusto"_s, u"percomis"_s, u"pcompra"_s, u"punitgg"_s, u"punitg"_s,
        u"punitm"_s, u"punitp"_s, u"vlcustooperacional"_s, u"vliss"_s, u"percredicmsfrete"_s,
        u"vlcredicmsfrete"_s, u"vldebpiscofins"_s, u"vlcredpiscofins"_s, u"vlipi"_s, u"percipi"_s,
        u"vldebicms"_s, u"vlcredicms"_s, u"percdebicms"_s, u"perccredicms"_s, u"vlfrete"_s,
        u"perclucromenorpreco"_s, u"perccredpiscofins"_s, u"percdebpiscofins"_s, u"lucrozero"_s,
    };
    // clang-format on
    return columns;
}

SqlLines productRepairStatement(int index)
{
    const QString& c = productRepairColumns().at(index);
    return {u"update cadprod set "_s + c + u" =0  where "_s + c +
            (index == 0 ? u" is null;"_s : u" is null"_s)};
}

QStringList presentRepairColumns(Connection& db)
{
    const ResultSet columns = db.query({
        u"select COLUMN_NAME from information_schema.COLUMNS"_s,
        u" where TABLE_SCHEMA=database() and lower(TABLE_NAME)='cadprod'"_s,
    });
    QSet<QString> names;
    for (int i = 0; i < columns.rowCount(); ++i)
        names.insert(columns.value(i, 0).toString().toLower());
    QStringList present;
    for (const QString& column : productRepairColumns()) {
        // The server does not tell column names apart by case.
        if (names.remove(column.toLower()))
            present.append(column);
    }
    return present;
}

void repairColumnByColumn(Connection& db)
{
    for (int i = 0; i < productRepairColumns().size(); ++i) {
        try {
            db.execute(productRepairStatement(i));
        } catch (const std::exception&) {
            // The column is missing here, or the server refused: next column.
        }
    }
}

namespace {

// Products per write: each statement holds its rows (on MyISAM, the table)
// for a few milliseconds.
constexpr qsizetype productsPerWrite = 200;

QString anyEmpty(const QStringList& present)
{
    QStringList empty;
    for (const QString& c : present)
        empty.append(c + u" is null"_s);
    return u"("_s + empty.join(u" or "_s) + u")"_s;
}

// The codes of the products with an empty value, read a range of codes at a
// time without holding the table.
QStringList productsWithGaps(Connection& db, const QString& condition)
{
    QStringList codes;
    KeyRangeScan scan(db, u"cadprod"_s, u"codprod"_s);
    scan.run(
        [&condition](qint64 first, qint64 last) -> SqlLines {
            return {u"select codprod from cadprod where"_s +
                    KeyRangeScan::between(u"codprod"_s, first, last) + u" and "_s + condition};
        },
        [&codes](const QSqlQuery& row) { codes.append(row.value(0).toString()); });
    return codes;
}

// One batch of products: all columns in one statement; when the server
// refuses it (a column whose type will not take 0), each column on its own
// so that the others are still repaired. A lost connection goes up.
void repairProducts(Connection& db, const QStringList& present, const QString& codes,
                    const QString& condition)
{
    QStringList set;
    for (const QString& c : present)
        set.append(c + u"=ifnull("_s + c + u",0)"_s);
    try {
        db.execute({u"update cadprod set "_s + set.join(u", "_s),
                    u" where codprod in ("_s + codes + u") and "_s + condition});
        return;
    } catch (const DbError& error) {
        if (error.connectionLost())
            throw;
    }
    for (const QString& c : present) {
        try {
            db.execute({u"update cadprod set "_s + c + u"=0 where codprod in ("_s + codes + u") and "_s + c +
                        u" is null"_s});
        } catch (const DbError& error) {
            if (error.connectionLost())
                throw;
        }
    }
}

} // namespace

FieldRepair zeroEmptyProductFields(Connection& db)
{
    // Only the products with an empty value are written, a few hundred per
    // statement: the shop sells on while the repair runs.
    QStringList present;
    try {
        present = presentRepairColumns(db);
    } catch (const DbError& error) {
        if (error.connectionLost())
            return {0, false};
        // The column list could not be read: the statements per column.
        repairColumnByColumn(db);
        return {-1, true};
    }
    if (present.isEmpty())
        return {};
    const QString condition = anyEmpty(present);
    FieldRepair done;
    try {
        const QStringList codes = productsWithGaps(db, condition);
        done.products = codes.size();
        for (qsizetype first = 0; first < codes.size(); first += productsPerWrite)
            repairProducts(db, present, codes.mid(first, productsPerWrite).join(u','), condition);
    } catch (const std::exception&) {
        // A lost connection (or a table gone meanwhile) ends the repair; the
        // next run finds what is left.
        done.complete = false;
    }
    return done;
}

} // namespace sentinora
