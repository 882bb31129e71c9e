#pragma once

#include "db/Connection.h"

#include <QDate>
#include <QString>

namespace sentinora {

// The statements of the stock quota recalculation. Each total comes back as
// one row with a column qtde (0 when nothing matches).
namespace reference::QuotaStatements {

// The product's latest applied quota inventory (inventario/inventarioitens):
// its count time, date and code.
struct Baseline
{
    bool found = false;
    QDate dtinvent; // the zero date when empty
    QString hrcont; // "hh:mm:ss", empty when empty
    QString codinvent;
};

// The period texts of the totals and the cut-offs of the inventory day.
struct Periods
{
    QString purchases;
    QString invoices;
    QString production;
    QString rawMaterials;
    // Purchases entered on the inventory day before the count time are in
    // the count already.
    QString purchaseCutoff;
    // The same for sales invoices issued on the inventory day before it.
    QString salesCutoff;
};

SqlLines baseline(const QString& digits);
// From the inventory (the day after it when counted at "23:59:59") or from
// the beginning, to `today` (the computer's date).
Periods periods(const Baseline& baseline, const QDate& today);

SqlLines purchases(const Periods& p, const QString& code);
SqlLines salesInvoices(const Periods& p, const QString& code);
SqlLines entryInvoices(const Periods& p, const QString& code);
SqlLines productionIn(const Periods& p, const QString& code);
SqlLines rawMaterials(const Periods& p, const QString& code);
SqlLines productionOut(const Periods& p, const QString& code);
// All lines of the product in the baseline inventory, added; column soma.
SqlLines inventoryTotal(const QString& code, const QString& codinvent);
// Parameters QT (the quota) and COD (the product code as text).
SqlLines write();

} // namespace reference::QuotaStatements
} // namespace sentinora
