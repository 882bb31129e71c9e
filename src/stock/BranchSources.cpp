/*
 * Reads the branch stock's source rows: estoquef range by range of its key, and cadempresa's
 * codes. countColumn maps a branch number to its inventory column.
 */
#include "BranchSources.h"

#include "db/KeyRangeScan.h"

#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace sentinora {
QString countColumn(const QString& branch)
{
    bool ok = false;
    const int number = branch.toInt(&ok);
    // "3" gives "qt03", "10" gives "qt10"; "0", "11" or anything not a number gives an empty name.
    if (!ok || number < 1 || number > 10)
        return QString();
    return u"qt%1"_s.arg(number, 2, 10, QChar(u'0'));
}

void BranchSources::stockRows(const std::function<void(const StockRow&)>& each)
{
    KeyRangeScan ranges(m_db, u"estoquef"_s, u"codestfil"_s);
    ranges.run(
        [](qint64 first, qint64 last) -> SqlLines {
            // concat(qt) makes the server write the quantity as its own text; a NULL quantity
            // stays NULL and leaves `qt` empty.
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

std::optional<QList<qint64>> BranchSources::companies()
{
    QList<qint64> codes;
    bool empty = false;
    // The rows are all read even after a NULL code is seen; the answer is decided afterwards.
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
