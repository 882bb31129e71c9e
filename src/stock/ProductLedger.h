#pragma once

#include "db/Connection.h"

namespace sentinora {

// The movement ledger of a range of active resale products in one statement: the
// twelve sources that move a product's stock, each from the product's own
// baseline day (its latest inventory, or 1 January 2000 for a product never
// counted) to the server's today, sorted by product, date and time.
//
// Each row carries codprod, saida (exits, negative), entradas (entries) and
// inventario, 1 when the row's origem is exactly "INVENTARIO". An inventory
// row carries the counted quantity in both saida and entradas.
namespace ProductLedger {

// The session settings the statement needs to run in seconds rather than
// minutes: the baseline table is materialised once, not once per product.
SqlLines sessionSettings();

// The products whose codes lie between `first` and `last`, both included.
SqlLines statement(qint64 first, qint64 last);

} // namespace ProductLedger
} // namespace sentinora
