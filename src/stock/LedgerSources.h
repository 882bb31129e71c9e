#pragma once

#include "LedgerEntry.h"
#include "db/Connection.h"

#include <QHash>
#include <functional>
#include <optional>

namespace sentinora {

// The twelve sources of a product's stock movements, each read once, a
// bounded range of its own key at a time (KeyRangeScan): the shop goes on
// selling while they are read, and no statement joins more than a document,
// its lines and the names it refers to.
//
// Each source keeps the joins, filters and grouping of the per-product
// ledger statement (a document without its employee, customer or supplier
// does not count; quantities are summed per document and product where
// that statement sums them), but leaves out the product's period: the rows
// come with their day and the fold keeps those of the product's period.
//
// Ties between rows of one product at the same moment follow the order of
// LedgerEntry::Source, then the source row's own key, so every run folds
// the same rows in the same order.
class LedgerSources
{
public:
    explicit LedgerSources(Connection& db) : m_db(db) {}

    // The server's day numbers (TO_DAYS) of its today, of 1 January 2000
    // (where a product never counted starts) and of 30 December 1899 (the
    // day an inventory without a date stands for).
    struct Days
    {
        qint32 today;
        qint32 firstOf2000;
        qint32 zeroDate;
    };
    Days days();

    // Every inventory line: its product and its inventory's day (none for
    // an inventory without a date), and as a ledger row when the inventory
    // has a date.
    using InventoryLine = std::function<void(qint64 codprod, std::optional<qint32> day)>;
    // Rows come with their product's code; the entry's `product` is left
    // to the sink.
    using Sink = std::function<void(qint64 codprod, const LedgerEntry&)>;
    void inventories(const InventoryLine& line, const Sink& sink);
    // The other eleven sources.
    void movements(const Sink& sink);

    // Statements run so far.
    int statements() const { return m_statements; }

private:
    QHash<qint64, bool> names(const QString& table, const QString& key, const QString& name);

    Connection& m_db;
    int m_statements = 0;
};

} // namespace sentinora
