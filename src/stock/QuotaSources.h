#pragma once

#include "db/Connection.h"

#include <functional>
#include <optional>

namespace sentinora {

// The rows the stock quota is worked out from, each table read once, a
// bounded range of its own key at a time (KeyRangeScan), so that the shop
// goes on selling while they are read. Each source keeps the joins and
// filters of the per-product quota statements (a document without its
// customer or supplier does not count); the product's period and the
// documents already in its count are left to the caller, which has the
// baseline of every product: the rows come with their day and time.
class QuotaSources
{
public:
    explicit QuotaSources(Connection& db) : m_db(db) {}

    // One line of an applied quota inventory.
    struct InventoryLine
    {
        qint64 codprod;
        qint64 codinvent;
        std::optional<qint32> day;     // TO_DAYS of dtinvent
        std::optional<qint32> seconds; // hrcont
        std::optional<double> qt;
    };
    void inventoryLines(const std::function<void(const InventoryLine&)>& each);

    // The movement totals, in the order the quota applies them.
    enum Kind {
        Purchase = 1,
        SalesInvoice = 2,
        EntryInvoice = 3,
        ProductionIn = 4,
        RawMaterial = 5,
        ProductionOut = 6,
    };
    struct Movement
    {
        qint64 codprod;
        Kind kind;
        qint32 day;                    // TO_DAYS of the document's date
        std::optional<qint32> seconds; // its time, for purchases and sales invoices
        double qt;
    };
    void movements(const std::function<void(const Movement&)>& each);

private:
    Connection& m_db;
};

} // namespace sentinora
