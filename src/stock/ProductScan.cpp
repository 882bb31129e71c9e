/*
 * Reads cadprod a bounded range of codprod values at a time and passes each product to `each` with
 * its code, four status flags and the requested column as text. Each row arrives as two values:
 * one text that packs the code and flags, read in order through RowFields, and the column itself,
 * which stays null when empty.
 */
#include "ProductScan.h"

#include "RowFields.h"
#include "db/KeyRangeScan.h"

#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace sentinora {

void scanProducts(Connection& db, const QString& column,
                  const std::function<void(const ScannedProduct&)>& each)
{
    KeyRangeScan scan(db, u"cadprod"_s, u"codprod"_s);
    scan.run(
        [&column](qint64 first, qint64 last) -> SqlLines {
            // An empty revenda or excluido makes a product neither active
            // nor inactive: it is left as it is.
            return {
                u"select concat(codprod,' ',ifnull(revenda='S' and excluido='N',0),' ',"_s
                u"ifnull(revenda<>'S' or excluido='S',0),' ',ifnull(revenda='S',0),' ',ifnull(revenda='N',0)),"_s
                u" concat("_s +
                    column + u")"_s,
                u" from cadprod where"_s + KeyRangeScan::between(u"codprod"_s, first, last)};
        },
        [&](const QSqlQuery& row) {
            const QString text = row.value(0).toString();
            RowFields f(text);
            ScannedProduct p;
            // These reads follow the concat order: codprod, active, inactive, resale, notResale.
            // Changing the order on either side shifts every flag.
            p.codprod = f.integer();
            p.active = f.flag();
            p.inactive = f.flag();
            p.resale = f.flag();
            p.notResale = f.flag();
            if (!row.value(1).isNull())
                p.stored = row.value(1).toString();
            each(p);
        });
}

} // namespace sentinora
