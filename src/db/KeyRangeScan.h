#pragma once

#include "Connection.h"

#include <QString>
#include <functional>

class QSqlQuery;

namespace sentinora {

// Reads a table of the shop a bounded range of its integer key at a time,
// lowest keys first, so that no statement holds the table for long while
// the shop sells: on MyISAM each statement locks its tables only while its
// own short range is read; on InnoDB a plain SELECT takes no row lock at
// all. The range grows or shrinks after each statement so that one carries
// about `targetRows` rows, whatever the gaps between the keys.
//
// Each range is read by its own statement: a run sees every row that
// existed when its range was read, and rows written later in a range
// already read are left to the next run.
class KeyRangeScan
{
public:
    // `table` and `key` name the table and its integer key as they go into
    // the statements (our own fixed names, never outside input).
    KeyRangeScan(Connection& db, QString table, QString key, qint64 targetRows = 4000);

    // The statement for the rows whose key lies in FIRST..LAST.
    using Statement = std::function<SqlLines(qint64 first, qint64 last)>;
    // Runs `statement` range after range over the table's keys and hands
    // every row to `row`. A table without rows runs it once over the empty
    // range 1..0, which finds nothing but fails like the others when a
    // table or column it names is missing.
    void run(const Statement& statement, const std::function<void(const QSqlQuery&)>& row);

    // The condition "KEY between FIRST and LAST" for a statement.
    static QString between(const QString& key, qint64 first, qint64 last);

    // Statements run by the last run().
    int statements() const { return m_statements; }

private:
    Connection& m_db;
    QString m_table;
    QString m_key;
    qint64 m_target;
    int m_statements = 0;
};

} // namespace sentinora
