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

// The listed columns that this database's cadprod has, in list order and
// spelled as listed; none without the table.
QStringList presentRepairColumns(Connection& db);

// The repair one statement per column, in list order: a statement that fails
// (a column this database does not have, a type that will not take 0, a lost
// connection) is skipped and the next one runs.
void repairColumnByColumn(Connection& db);

// The product field repair (the window's CorrigeCampos): sets every empty
// value of those cadprod columns to 0 (the columns the table lacks left
// out). The products with an empty value are found a range of codes at a
// time and written a few hundred per statement, all columns at once; a
// batch the server refuses (a column whose type will not take 0) goes
// column by column, so one odd column cannot stop the others. A lost
// connection ends the repair. Logs nothing and never throws; answers how
// many products had an empty value and whether every batch was sent (-1
// products: the list of columns could not be read and the repair went
// statement by statement).
struct FieldRepair
{
    qsizetype products = 0;
    bool complete = true;
};
FieldRepair zeroEmptyProductFields(Connection& db);

} // namespace sentinora
