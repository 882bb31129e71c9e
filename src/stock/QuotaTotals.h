#pragma once

#include "db/Connection.h"

#include <QDate>

namespace sentinora {

// The statements of the stock quota recalculation, for every product at
// once. They work on the temporary table quota_base of the job's session:
// one row per active resale product with its baseline inventory.
namespace QuotaTotals {

// codprod; achado 1 when the product has an applied quota inventory;
// inicio, the first day of its period (the day after the inventory when
// counted at 23:59:59), empty without an inventory; dia and hora, the
// inventory's day and count time: purchases and sales invoices of that day
// from before that time are in the count already; codinvent.
SqlLines createBase();

// Every applied quota inventory line of the products, latest inventory
// first for each product (on one day the lowest codinvent first, and its
// lines in the order entered): codprod, hrcont, dtinvent, codinvent.
SqlLines inventoryLines();

// One row per product and kind of total with a nonzero set of rows: tipo,
// codprod, qtde. Kinds: 0 the inventory total, 1 purchases, 2 sales
// invoices, 3 entry invoices issued, 4 production in, 5 raw-material
// consumption, 6 production out. Every product of quota_base; the period
// ends on `today` (the computer's date).
SqlLines totals(const QDate& today);

} // namespace QuotaTotals
} // namespace sentinora
