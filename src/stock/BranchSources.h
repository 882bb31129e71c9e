#pragma once

#include "db/Connection.h"

#include <QString>
#include <functional>
#include <optional>

namespace sentinora {

// The inventory column that holds a branch's count, qt01 to qt10; empty for
// a branch number that has none (0, or above 10).
QString countColumn(const QString& branch);

// The branch stock's own tables: the rows of estoquef, read a bounded range
// of its key at a time (KeyRangeScan) so that the shop goes on working
// while they are read, and the branches the shop knows. The movements come
// from StockScan.
class BranchSources
{
public:
    explicit BranchSources(Connection& db) : m_db(db) {}

    // One row of estoquef; a value that is empty (NULL) is none.
    struct StockRow
    {
        qint64 codestfil;
        std::optional<qint64> branch;
        std::optional<qint64> codprod;
        QString qt; // as the server writes it out; empty for NULL
    };
    void stockRows(const std::function<void(const StockRow&)>& each);

    // The branches the shop knows (cadempresa); none when one of its codes
    // is empty, since then no branch can be told unknown.
    std::optional<QList<qint64>> companies();

private:
    Connection& m_db;
};

} // namespace sentinora
