#pragma once

#include "Connection.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

class QSqlQuery;

namespace sentinora {

// Reads a table that has no integer key to range over (the lines of the
// shop's documents) in the order its rows are stored, a batch at a time,
// through the server's HANDLER interface: each statement reads the next
// `batchRows` rows from where the last one stopped, without an index
// look-up per row. On MyISAM each statement holds the table only while its
// own batch is read; on InnoDB the reads take no row lock, and the server
// keeps the place between them.
//
// A row written after its place was passed is left to the next run; the
// lines of a sale are written after its order, so a run that saw the order
// may miss some of its lines, never the other way round. Every run reads
// again from the start.
class StoredOrderScan
{
public:
    // `table` is one of our own fixed names, never outside input.
    StoredOrderScan(Connection& db, QString table, int batchRows = 4000);

    // The values of the columns asked for, in the order asked, for one row.
    using Row = std::function<void(const std::vector<QVariant>& values)>;
    // Hands every row's `columns` (case as the table's, matched without
    // case) to `row`. A table that lacks one of them fails at its first
    // row.
    void run(const QStringList& columns, const Row& row);

    // Statements run by the last run().
    int statements() const { return m_statements; }

private:
    Connection& m_db;
    QString m_table;
    int m_batch;
    int m_statements = 0;
};

} // namespace sentinora
