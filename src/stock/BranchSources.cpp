#include "BranchSources.h"

#include "RowFields.h"
#include "db/KeyRangeScan.h"

#include <QSqlQuery>
#include <cmath>

using namespace Qt::StringLiterals;

namespace sentinora {
namespace {

// Fields of the row text; every nullable value goes through ifnull, since
// one empty value would empty the whole text.
QString field(const QString& expression)
{
    return u"ifnull("_s + expression + u",'')"_s;
}

QString row(const QStringList& fields)
{
    return u"select concat("_s + fields.join(u",' ',"_s) + u")"_s;
}

std::optional<qint32> seconds(RowFields& f)
{
    const std::optional<double> s = f.quantity();
    return s ? std::optional<qint32>(qint32(std::floor(*s))) : std::nullopt;
}

std::optional<qint32> day(RowFields& f)
{
    const std::optional<qint64> d = f.optionalInteger();
    return d ? std::optional<qint32>(qint32(*d)) : std::nullopt;
}

void scan(Connection& db, const QString& table, const QString& key, const KeyRangeScan::Statement& statement,
          const std::function<void(RowFields&)>& parse)
{
    KeyRangeScan ranges(db, table, key);
    ranges.run(statement, [&](const QSqlQuery& q) {
        const QString text = q.value(0).toString();
        RowFields f(text);
        parse(f);
    });
}

} // namespace

QString countColumn(const QString& branch)
{
    bool ok = false;
    const int number = branch.toInt(&ok);
    if (!ok || number < 1 || number > 10)
        return QString();
    return u"qt%1"_s.arg(number, 2, 10, QChar(u'0'));
}

void BranchSources::stockRows(const std::function<void(const StockRow&)>& each)
{
    KeyRangeScan ranges(m_db, u"estoquef"_s, u"codestfil"_s);
    ranges.run(
        [](qint64 first, qint64 last) -> SqlLines {
            return {u"select codestfil, CodFilial, CodProd, concat(qt) from estoquef where"_s +
                    KeyRangeScan::between(u"codestfil"_s, first, last)};
        },
        [&](const QSqlQuery& q) {
            StockRow r;
            r.codestfil = q.value(0).toLongLong();
            if (!q.value(1).isNull())
                r.branch = q.value(1).toLongLong();
            if (!q.value(2).isNull())
                r.codprod = q.value(2).toLongLong();
            if (!q.value(3).isNull())
                r.qt = q.value(3).toString();
            each(r);
        });
}

void BranchSources::inventoryItems(const std::function<void(const InventoryItem&)>& each)
{
    QStringList fields{u"i.codprod"_s, u"i.coditem"_s, field(u"to_days(c.dtatualiza)"_s),
                       field(u"time_to_sec(c.HrAtualiza)"_s)};
    for (int b = 1; b <= 10; ++b)
        fields.append(field(u"i."_s + countColumn(QString::number(b))));
    const QString select = row(fields);
    scan(
        m_db, u"itensinventario"_s, u"coditem"_s,
        [&select](qint64 first, qint64 last) -> SqlLines {
            return {select, u" from itensinventario i join cadinventario c on c.codinvent=i.codinvent"_s,
                    u" where"_s + KeyRangeScan::between(u"i.coditem"_s, first, last) +
                        u" and i.codprod is not null"_s};
        },
        [&](RowFields& f) {
            InventoryItem item{};
            item.codprod = f.integer();
            item.coditem = f.integer();
            item.day = day(f);
            item.seconds = seconds(f);
            for (double& count : item.counts)
                count = f.quantity().value_or(0.0);
            each(item);
        });
}

void BranchSources::transfers(const std::function<void(const Transfer&)>& each)
{
    scan(
        m_db, u"tabtransferencia"_s, u"codtransferencia"_s,
        [](qint64 first, qint64 last) -> SqlLines {
            return {row({u"i.codprod"_s, field(u"i.codfilialorigem"_s), field(u"i.codfilialdestino"_s),
                         u"to_days(t.dtbaixa)"_s, field(u"time_to_sec(i.hrbaixa)"_s), field(u"i.qt"_s)}),
                    u" from tabtransferencia t join transfitens i on i.codtransferencia=t.codtransferencia"_s,
                    u" where"_s + KeyRangeScan::between(u"t.codtransferencia"_s, first, last) +
                        u" and t.dtbaixa is not null and i.codprod is not null"_s};
        },
        [&](RowFields& f) {
            Transfer t{};
            t.codprod = f.integer();
            t.from = f.optionalInteger();
            t.to = f.optionalInteger();
            t.day = qint32(f.integer());
            t.seconds = seconds(f);
            t.qt = f.quantity().value_or(0.0);
            each(t);
        });
}

void BranchSources::purchases(const std::function<void(const Purchase&)>& each)
{
    scan(
        m_db, u"nfentradas"_s, u"numtransent"_s,
        [](qint64 first, qint64 last) -> SqlLines {
            return {row({u"i.codprod"_s, u"n.CodFilial"_s, field(u"to_days(n.dtentrada)"_s),
                         field(u"time_to_sec(n.HrEntrada)"_s), field(u"i.qtent"_s)}),
                    u" from nfentradas n join nfentradasitens i on i.numtransent=n.numtransent"_s,
                    u" where"_s + KeyRangeScan::between(u"n.numtransent"_s, first, last),
                    u" and n.tipo like '%B' and n.dtatualizacao is not null"_s,
                    u" and n.CodFilial is not null and i.codprod is not null"_s};
        },
        [&](RowFields& f) {
            Purchase p{};
            p.codprod = f.integer();
            p.branch = f.integer();
            p.day = day(f);
            p.seconds = seconds(f);
            p.qt = f.quantity().value_or(0.0);
            each(p);
        });
}

std::optional<QList<qint64>> BranchSources::companies()
{
    QList<qint64> codes;
    bool empty = false;
    m_db.forEachRow({u"select codempresa from cadempresa"_s}, [&](const QSqlQuery& q) {
        if (q.value(0).isNull())
            empty = true;
        else
            codes.append(q.value(0).toLongLong());
    });
    if (empty)
        return std::nullopt;
    return codes;
}

} // namespace sentinora
