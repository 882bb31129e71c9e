#include "BranchSources.h"

#include "RowFields.h"

#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace sentinora {
namespace {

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
    QStringList fields{u"i.codprod"_s, u"i.coditem"_s, rowField(u"to_days(c.dtatualiza)"_s),
                       rowField(u"time_to_sec(c.HrAtualiza)"_s)};
    for (int b = 1; b <= 10; ++b)
        fields.append(rowField(u"i."_s + countColumn(QString::number(b))));
    const QString select = rowSelect(fields);
    scanRows(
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
            item.day = f.day();
            item.seconds = f.seconds();
            for (double& count : item.counts)
                count = f.quantity().value_or(0.0);
            each(item);
        });
}

void BranchSources::transfers(const std::function<void(const Transfer&)>& each)
{
    scanRows(
        m_db, u"tabtransferencia"_s, u"codtransferencia"_s,
        [](qint64 first, qint64 last) -> SqlLines {
            return {rowSelect({u"i.codprod"_s, rowField(u"i.codfilialorigem"_s),
                               rowField(u"i.codfilialdestino"_s), u"to_days(t.dtbaixa)"_s,
                               rowField(u"time_to_sec(i.hrbaixa)"_s), rowField(u"i.qt"_s)}),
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
            t.seconds = f.seconds();
            t.qt = f.quantity().value_or(0.0);
            each(t);
        });
}

void BranchSources::purchases(const std::function<void(const Purchase&)>& each)
{
    scanRows(
        m_db, u"nfentradas"_s, u"numtransent"_s,
        [](qint64 first, qint64 last) -> SqlLines {
            return {rowSelect({u"i.codprod"_s, u"n.CodFilial"_s, rowField(u"to_days(n.dtentrada)"_s),
                               rowField(u"time_to_sec(n.HrEntrada)"_s), rowField(u"i.qtent"_s)}),
                    u" from nfentradas n join nfentradasitens i on i.numtransent=n.numtransent"_s,
                    u" where"_s + KeyRangeScan::between(u"n.numtransent"_s, first, last),
                    u" and n.tipo like '%B' and n.dtatualizacao is not null"_s,
                    u" and n.CodFilial is not null and i.codprod is not null"_s};
        },
        [&](RowFields& f) {
            Purchase p{};
            p.codprod = f.integer();
            p.branch = f.integer();
            p.day = f.day();
            p.seconds = f.seconds();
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
