#include "QuotaSources.h"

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

// The filters every invoice of the quota shares: a kind with an A, not
// cancelled, not denied, the item not cancelled, to a known customer.
const QString invoiceFilters = u" and s.tipo like '%A%' and s.dtcancel is null and s.Denegada='N'"
                               u" and i.dtcancelamento is null and s.dtemissao is not null"_s;

} // namespace

void QuotaSources::inventoryLines(const std::function<void(const InventoryLine&)>& each)
{
    KeyRangeScan scan(m_db, u"inventario"_s, u"codinvent"_s);
    scan.run(
        [](qint64 first, qint64 last) -> SqlLines {
            return {row({u"i.codprod"_s, u"v.codinvent"_s, field(u"to_days(v.dtinvent)"_s),
                         field(u"time_to_sec(i.hrcont)"_s), field(u"i.qt"_s)}),
                    u" from inventario v join inventarioitens i on i.codinvent=v.codinvent"_s,
                    u" where"_s + KeyRangeScan::between(u"v.codinvent"_s, first, last) +
                        u" and v.atualizado='S'"_s};
        },
        [&](const QSqlQuery& q) {
            const QString text = q.value(0).toString();
            RowFields f(text);
            InventoryLine line{};
            line.codprod = f.integer();
            line.codinvent = f.integer();
            line.day = day(f);
            line.seconds = seconds(f);
            line.qt = f.quantity();
            each(line);
        });
}

void QuotaSources::movements(const std::function<void(const Movement&)>& each)
{
    const auto read = [&](const QString& table, const QString& key, const KeyRangeScan::Statement& statement,
                          const std::function<void(RowFields&)>& parse) {
        KeyRangeScan scan(m_db, table, key);
        scan.run(statement, [&](const QSqlQuery& q) {
            const QString text = q.value(0).toString();
            RowFields f(text);
            parse(f);
        });
    };
    const auto movement = [&](RowFields& f, Kind kind) {
        Movement m{};
        m.codprod = f.integer();
        m.kind = kind;
        m.day = qint32(f.integer());
        m.seconds = seconds(f);
        m.qt = f.quantity().value_or(0.0);
        return m;
    };

    // Purchases of a kind with an A from a known supplier, posted or not.
    read(
        u"nfentradas"_s, u"numtransent"_s,
        [](qint64 first, qint64 last) -> SqlLines {
            return {row({u"i.codprod"_s, u"to_days(n.dtentrada)"_s, field(u"time_to_sec(n.HrEntrada)"_s),
                         field(u"i.qtent"_s)}),
                    u" from nfentradas n join nfentradasitens i on i.numtransent=n.numtransent"_s,
                    u" join cadfornec f on f.codfornec=n.codfornec"_s,
                    u" where"_s + KeyRangeScan::between(u"n.numtransent"_s, first, last),
                    u" and n.tipo like '%A%' and n.dtentrada is not null and i.codprod is not null"_s};
        },
        [&](RowFields& f) { each(movement(f, Purchase)); });

    // Sales invoices (not for final use) and entry invoices issued.
    read(
        u"nfsaidasitens"_s, u"numsaidas"_s,
        [](qint64 first, qint64 last) -> SqlLines {
            return {row({u"i.codprod"_s, u"to_days(s.dtemissao)"_s, field(u"time_to_sec(s.hremissao)"_s),
                         field(u"i.qtsaida"_s), u"ifnull(s.EntSai='SAIDA' and s.FinalOperacao<>'1',0)"_s}),
                    u" from nfsaidasitens i join nfsaidas s on s.numtranssaida=i.numtranssaida"_s,
                    u" join cadcliente c on c.codcli=s.codcli"_s,
                    u" where"_s + KeyRangeScan::between(u"i.numsaidas"_s, first, last) + invoiceFilters,
                    u" and ((s.EntSai='SAIDA' and s.FinalOperacao<>'1')"_s,
                    u" or (s.EntSai='ENTRADA' and s.FinalOperacao<>1)) and i.codprod is not null"_s};
        },
        [&](RowFields& f) {
            Movement m = movement(f, SalesInvoice);
            if (!f.flag())
                m.kind = EntryInvoice;
            each(m);
        });

    // Production: what comes out of it counts in, what goes into it out.
    read(
        u"producao"_s, u"codproducao"_s,
        [](qint64 first, qint64 last) -> SqlLines {
            return {row({u"i.codprod"_s, u"to_days(p.dtproducao)"_s, u"''"_s, u"i.qt"_s}),
                    u" from producao p join producaoitens i on i.codproducao=p.codproducao"_s,
                    u" where"_s + KeyRangeScan::between(u"p.codproducao"_s, first, last),
                    u" and i.qt<>0 and p.dtproducao is not null and i.codprod is not null"_s};
        },
        [&](RowFields& f) {
            Movement m = movement(f, ProductionIn);
            if (m.qt < 0)
                m.kind = ProductionOut;
            each(m);
        });

    // Raw material consumed, stored negative.
    read(
        u"extratomp"_s, u"numtransmp"_s,
        [](qint64 first, qint64 last) -> SqlLines {
            return {
                row({u"codmateria"_s, u"to_days(dtmov)"_s, u"''"_s, u"qtde"_s}), u" from extratomp"_s,
                u" where"_s + KeyRangeScan::between(u"numtransmp"_s, first, last),
                u" and qtde<0 and tipomov in ('RA','MA') and dtmov is not null and codmateria is not null"_s};
        },
        [&](RowFields& f) { each(movement(f, RawMaterial)); });
}

} // namespace sentinora
