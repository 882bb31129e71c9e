#pragma once

#include "db/Connection.h"

#include <QString>
#include <array>
#include <functional>
#include <optional>

namespace sentinora {

// The inventory column that holds a branch's count, qt01 to qt10; empty for
// a branch number that has none (0, or above 10).
QString countColumn(const QString& branch);

// What the branch stock is rebuilt from, each table read once, a bounded
// range of its own key at a time (KeyRangeScan), so that the shop goes on
// working while they are read. Days are the server's TO_DAYS, times
// seconds of the day.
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

    // One inventory item with its inventory's moment and the counts of
    // branches 1 to 10.
    struct InventoryItem
    {
        qint64 codprod;
        qint64 coditem;
        std::optional<qint32> day;
        std::optional<qint32> seconds;
        std::array<double, 10> counts; // an empty count reads as 0
    };
    void inventoryItems(const std::function<void(const InventoryItem&)>& each);

    // One completed transfer item (its transfer has a day).
    struct Transfer
    {
        qint64 codprod;
        std::optional<qint64> from;
        std::optional<qint64> to;
        qint32 day;
        std::optional<qint32> seconds;
        double qt;
    };
    void transfers(const std::function<void(const Transfer&)>& each);

    // One item of a posted purchase of a kind ending in B, of a branch.
    struct Purchase
    {
        qint64 codprod;
        qint64 branch;
        std::optional<qint32> day;
        std::optional<qint32> seconds;
        double qt;
    };
    void purchases(const std::function<void(const Purchase&)>& each);

    // The branches the shop knows (cadempresa); none when one of its codes
    // is empty, since then no branch can be told unknown.
    std::optional<QList<qint64>> companies();

private:
    Connection& m_db;
};

} // namespace sentinora
