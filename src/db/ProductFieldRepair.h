#pragma once

#include "Connection.h"

#include <QStringList>

namespace sentinora {

// The numeric product columns that must never stay empty (117, in the order
// they are repaired).
const QStringList& productRepairColumns();

// The repair statement of one column: "update cadprod set C =0  where C is
// null" (the first one ends with a semicolon).
SqlLines productRepairStatement(int index);

// CorrigeCampos: sets every empty value of those cadprod columns to 0, one
// statement per column. A statement that fails (a column this database does
// not have, a lost connection) is skipped and the next one runs. Reports
// nothing and never throws.
void CorrigeCampos(Connection& db);

} // namespace sentinora
