#pragma once

#include "db/Connection.h"

#include <QString>

namespace sentinora {

// The statements of the branch stock recalculation. B is a branch number and
// FIRST..LAST a range of product codes, all as digits.
namespace BranchStockStatements {

// The preparation and the lists every form of the run starts from.
SqlLines zeroNonResale();
SqlLines deleteUnknownBranches();
SqlLines branches();
SqlLines activeProducts();
// Every resale product, the excluded ones too: the main-branch pass.
SqlLines resaleProducts();

// The inventory column that holds a branch's count, qt01 to qt10; empty for
// a branch number that has none (0, or above 10).
QString countColumn(const QString& branch);
// What an inventory item counted in a branch: its column, or 0 for a branch
// without one. Such a branch starts from 0 at the inventory moment and then
// takes the movements after it like any other.
QString countedInBranch(const QString& branch);

// The session tables of the set-based run: each counted product's inventory
// moment, and the new quantities of existing rows.
SqlLines createCountTable();
SqlLines createNewQuantityTable();

// The rows of branch B for the range, each product's oldest row first
// (columns codestfil, CodProd).
SqlLines branchRows(const QString& b, qint64 first, qint64 last);
// Every inventory item with its inventory's moment, each product's latest
// first; COUNTED (see countedInBranch) is read as the count.
SqlLines inventoryItems(const QString& counted);
// What came into and went out of branch B, per product and part (columns
// codprod, parte, qtde), for every product; the counted ones (in the count
// table) from their inventory moment on. See MovementPart. One pass over
// the transfer and purchase items, whatever the number of products.
SqlLines movementSums(const QString& b);
// The stock the branches other than 1 hold, per product (codprod, qt).
SqlLines otherBranchesTotals(qint64 first, qint64 last);

// The parts of movementSums.
enum MovementPart {
    TransfersInSameDay = 1,
    PurchasesSameDay,
    TransfersOutSameDay,
    TransfersInAfter,
    TransfersOutAfter,
    PurchasesAfter,
};

} // namespace BranchStockStatements
} // namespace sentinora
