#pragma once

#include <QString>
#include <QStringList>

namespace sentinora {

class Connection;

// The tables of one database as its backup treats them. A snapshot gives
// one point in time only to transactional tables (InnoDB); the shop's
// MyISAM tables (and Aria, MEMORY …) change under a dump that reads them
// one after the other, so a sale made meanwhile may leave its items in the
// script without its order. Those tables are read first, all under one
// read lock, while the snapshot of the others starts.
struct DumpPlan
{
    QStringList locked;        // base tables without transactions
    QStringList transactional; // every other base table
    QStringList views;

    // The tables of the database `con` is connected to, each list by name.
    // Throws DbError.
    static DumpPlan read(Connection& con);
    // Whether an engine keeps its rows locally without transactions, so that
    // only a lock gives a copy of its tables at one point in time.
    static bool needsLock(const QString& engine);

    // The order the dump tool takes them in: the locked tables first.
    QStringList order() const { return locked + transactional + views; }
};

} // namespace sentinora
