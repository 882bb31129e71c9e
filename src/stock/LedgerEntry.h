#pragma once

#include <QtGlobal>

namespace sentinora {

// One movement of a product's stock as the product stock fold needs it.
// Quantities are the nearest doubles to the server's decimal figures, as
// the database driver gives them; an empty quantity is 0.
struct LedgerEntry
{
    // The sources, in the order that breaks ties between movements of one
    // product at the same moment.
    enum Source : quint8 {
        EmployeeSale = 1,
        CustomerSale,
        Production,
        TransferIn,
        TransferOut,
        SupplierReturn,
        SalesReturn,
        CancelledItem,
        Inventory,
        Purchase,
        Exchange,
        RawMaterial,
    };

    qint64 codprod;
    qint64 key;   // the source row's own key: the last tie-breaker
    double out;   // exits, negative (raw-material moves keep their sign)
    double in;    // entries
    qint32 day;   // the server's day number (TO_DAYS)
    qint32 time;  // seconds into the day; noTime sorts first
    quint8 source;
    bool count;      // a row that may set the balance (its origin reads "INVENTARIO")
    bool emptyCount; // an inventory line whose count is empty

    static constexpr qint32 noTime = -2147483647 - 1;

    // Ledger order: product, day, time, source, key.
    friend bool operator<(const LedgerEntry& a, const LedgerEntry& b)
    {
        if (a.codprod != b.codprod)
            return a.codprod < b.codprod;
        if (a.day != b.day)
            return a.day < b.day;
        if (a.time != b.time)
            return a.time < b.time;
        if (a.source != b.source)
            return a.source < b.source;
        return a.key < b.key;
    }
};

} // namespace sentinora
