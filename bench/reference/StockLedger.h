#pragma once

#include "db/Connection.h"

#include <QDate>
#include <QString>

namespace sentinora {

// The movement ledger of one product: every source that moves its stock, in
// one SELECT of twelve branches joined by UNION ALL and sorted by date and
// time. Each row carries referencia, codprod, descricao, saida (exits,
// negative), entradas (entries), data, origem, pednota and hora; an
// inventory row carries the counted quantity in both saida and entradas and
// "INVENTARIO" as origem. Two more columns, fonte (the branch, 1 to 12) and
// chave (the source row's own key), fix the order of rows of one moment, the
// same as LedgerEntry::Source and the source key in the agent's own run.
namespace reference::StockLedger {

// The date condition appended to each branch's date column: the days from
// the baseline through the server's current date. Without an inventory the
// text keeps a trailing space, which the shop system's own statement has.
QString period(const QDate& baseline, bool fromInventory);

// `code` is the product's codprod as text, `digits` the same reduced to its
// digits (the sales-return branch uses that form).
SqlLines statement(const QString& code, const QString& digits, const QString& period);

} // namespace reference::StockLedger
} // namespace sentinora
