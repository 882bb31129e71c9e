#include "KeyRangeScan.h"

#include <QSqlQuery>
#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace sentinora {

KeyRangeScan::KeyRangeScan(Connection& db, QString table, QString key, qint64 targetRows)
    : m_db(db), m_table(std::move(table)), m_key(std::move(key)), m_target(std::max<qint64>(1, targetRows))
{
}

QString KeyRangeScan::between(const QString& key, qint64 first, qint64 last)
{
    return u" "_s + key + u" between "_s + QString::number(first) + u" and "_s + QString::number(last);
}

void KeyRangeScan::run(const Statement& statement, const std::function<void(const QSqlQuery&)>& row)
{
    m_statements = 0;
    // The key's extent: two look-ups in its index.
    const ResultSet extent =
        m_db.query({u"select min("_s + m_key + u"), max("_s + m_key + u") from "_s + m_table});
    if (extent.rowCount() == 0 || extent.value(0, 0).isNull()) {
        // No rows: the statement still runs once, over no key, so that a
        // table it joins that is missing fails the run as it would with rows.
        ++m_statements;
        m_db.forEachRow(statement(1, 0), row);
        return;
    }
    bool lowOk = false;
    bool highOk = false;
    const qint64 low = extent.value(0, 0).toLongLong(&lowOk);
    const qint64 high = extent.value(0, 1).toLongLong(&highOk);
    if (!lowOk || !highOk) {
        // Not a whole-number key: the table is read in one statement.
        ++m_statements;
        m_db.forEachRow(statement(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()),
                        row);
        return;
    }

    // Keys are mostly dense: start with as many keys as rows wanted.
    qint64 width = m_target;
    constexpr qint64 widest = qint64(1) << 40;
    for (qint64 first = low;;) {
        const qint64 last = (high - first < width) ? high : first + width - 1;
        qint64 rows = 0;
        ++m_statements;
        m_db.forEachRow(statement(first, last), [&](const QSqlQuery& q) {
            ++rows;
            row(q);
        });
        if (last >= high)
            return;
        first = last + 1;
        // Aim the next range at the wanted rows, by the density just seen;
        // at most eight times wider or narrower than the last.
        if (rows == 0)
            width = std::min(widest, width * 8);
        else
            width = std::clamp(width * m_target / rows, std::max<qint64>(1, width / 8),
                               std::min(widest, width * 8));
    }
}

} // namespace sentinora
