#include "StoredOrderScan.h"

#include "core/Errors.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace sentinora {
namespace {

// The name the open table goes by for the scan: one scan at a time per
// session.
const QString handle = u"sentinora_leitura"_s;

} // namespace

StoredOrderScan::StoredOrderScan(Connection& db, QString table, int batchRows)
    : m_db(db), m_table(std::move(table)), m_batch(std::max(1, batchRows))
{
}

void StoredOrderScan::run(const QStringList& columns, const Row& row)
{
    m_statements = 1;
    m_db.execute({u"handler "_s + m_table + u" open as "_s + handle});
    // Closed however the scan ends: an open handler holds the table's
    // definition until the session closes it.
    struct Close
    {
        Connection& db;
        ~Close()
        {
            try {
                db.execute({u"handler "_s + handle + u" close"_s});
            } catch (const std::exception&) {
                // The session is gone, and the handler with it.
            }
        }
    } close{m_db};

    std::vector<int> at;
    std::vector<QVariant> values(size_t(columns.size()));
    const QString limit = u" limit "_s + QString::number(m_batch);
    for (QString read = u"first"_s;; read = u"next"_s) {
        int rows = 0;
        ++m_statements;
        m_db.forEachRow({u"handler "_s + handle + u" read "_s + read + limit}, [&](const QSqlQuery& q) {
            if (at.empty()) {
                const QSqlRecord record = q.record();
                for (const QString& column : columns) {
                    const int i = record.indexOf(column);
                    if (i < 0)
                        throw Error(u"Coluna "_s + column + u" ausente da tabela "_s + m_table);
                    at.push_back(i);
                }
            }
            for (size_t i = 0; i < at.size(); ++i)
                values[i] = q.value(at[i]);
            ++rows;
            row(values);
        });
        if (rows < m_batch)
            break;
    }
    ++m_statements; // the close
}

} // namespace sentinora
