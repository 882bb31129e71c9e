#pragma once

#include <QStringView>
#include <QtGlobal>

namespace sentinora {

// One row of the product ledger as the stock fold needs it. An empty
// quantity reads as 0, an empty count of an inventory too.
struct LedgerRow
{
    qint64 codprod;
    double out;
    double in;
    bool count; // an inventory row

    // A row as the ledger table gives it (ProductLedger::rowTexts): the
    // code, the exits, the entries and the inventory flag, one blank
    // between them, an empty quantity as nothing. Each quantity becomes the
    // nearest double to its decimal text, as the database driver would
    // turn it. Throws Error on any other text.
    static LedgerRow fromText(QStringView text);
};

} // namespace sentinora
