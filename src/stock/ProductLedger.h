#pragma once

#include "db/Connection.h"

namespace sentinora {

// The movement ledger of every active resale product in one statement: the
// twelve sources that move a product's stock, each from the product's own
// baseline day (its latest inventory, or 1 January 2000 for a product never
// counted) to the server's today, sorted by product, date and time.
//
// Each row carries codprod, saida (exits, negative), entradas (entries) and
// inventario, 1 when the row's origem is exactly "INVENTARIO". An inventory
// row carries the counted quantity in both saida and entradas.
//
// Ties: rows of one product with the same date and time come in the order
// in which the statement lists its sources (1 sales booked to an employee,
// 2 sales to a customer, 3 production, 4 goods in, 5 goods out, 6 returns to
// a supplier, 7 sales returns, 8 cancelled items, 9 inventories,
// 10 purchases, 11 exchanges, 12 raw-material moves), then by each source
// row's own key (order, production run, transfer item, invoice item,
// cancelled item, inventory item, purchase invoice, exchange item,
// raw-material move). So a sale of the very second of a count is in the
// count and a purchase of that second comes on top of it, and every run
// folds the same rows in the same order. The per-product form
// (reference::StockLedger) sorts the same way.
namespace ProductLedger {

// The session settings the statement needs to run in seconds rather than
// minutes on MariaDB 10.3 and later: the baseline table is materialised
// once, not once per product. Only the optimizer flags that
// `serverSwitches` (the server's own @@optimizer_switch) lists are set, so a
// server without one of them (MySQL, MariaDB before 10.3) does not refuse
// the statement; the flags change the plan, never the rows. No statement
// (empty lines) when the server knows none of them.
SqlLines sessionSettings(const QString& serverSwitches);
// Reads the server's flags and sets those of sessionSettings() on `db`,
// and lets the session keep temporary tables of up to 64 MiB in memory.
void applySessionSettings(Connection& db);

// The ledger itself, sorted.
SqlLines statement();

// The ledger of every active resale product, read once into the temporary
// table `table` of the session: one pass over each movement table, however
// many chunks fold it afterwards. Its rows carry the columns of statement()
// after their number n, which follows the ledger order.
SqlLines createTable(const QString& table);
// The highest row number of `table` (null when it has no rows).
SqlLines lastRow(const QString& table);
// The rows of `table` numbered `first` to `last`, in ledger order, each as
// one text: codprod, saida, entradas and inventario, one blank between
// them, an empty quantity as nothing. One value per row instead of four
// spares the client most of its work turning values into numbers.
SqlLines rowTexts(const QString& table, qint64 first, qint64 last);

} // namespace ProductLedger
} // namespace sentinora
