#pragma once

#include "db/Connection.h"

#include <QString>

namespace sentinora {

// The per-product statements of the branch stock. Arguments are texts: P
// the product code, B the branch number, D the inventory day as yyyymmdd
// and H its time as hh:mm:ss.
namespace reference::BranchStatements {

// The preparation and the product lists of the run.
SqlLines zeroNonResale();
SqlLines deleteUnknownBranches();
SqlLines branches();
SqlLines activeProducts();
// Every resale product, the excluded ones too: the main-branch pass.
SqlLines resaleProducts();

SqlLines stockRows(const QString& p, const QString& b);
SqlLines deleteRow(const QString& codestfil);
SqlLines latestInventory(const QString& p);

// Sums, each in a column qtde.
SqlLines transfersInSameDay(const QString& p, const QString& b, const QString& d, const QString& h);
SqlLines purchasesSameDay(const QString& p, const QString& b, const QString& d, const QString& h);
SqlLines transfersOutSameDay(const QString& p, const QString& b, const QString& d, const QString& h);
SqlLines transfersInAfter(const QString& p, const QString& b, const QString& filter);
SqlLines transfersOutAfter(const QString& p, const QString& b, const QString& filter);
SqlLines purchasesAfter(const QString& p, const QString& b, const QString& filter);

// The main-branch pass: the stock the other branches hold (column qt); the
// product's main-branch rows.
SqlLines otherBranchesTotal(const QString& p);
SqlLines mainBranchRows(const QString& p);

// Writes of one estoquef row (parameters qt, id / codprod, codfilial).
SqlLines setQuantity();
SqlLines addQuantity();
SqlLines insertRow();

} // namespace reference::BranchStatements
} // namespace sentinora
