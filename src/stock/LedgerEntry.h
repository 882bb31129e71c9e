#pragma once

#include <QtGlobal>

namespace sentinora {

// One movement of a product's stock as the product stock fold needs it,
// packed into 32 bytes: a large shop's run holds millions of them.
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

    qint64 key;      // the source row's own key: the last tie-breaker
    double amount;   // entries positive, exits negative (raw-material moves keep
                     // their sign); an inventory line's count
    qint32 day;      // the server's day number (TO_DAYS)
    qint32 time;     // seconds into the day; noTime sorts first
    quint32 product; // the product's place in the run's list, in code order
    quint8 source;
    // A row that may set the balance: an inventory line, or a movement
    // whose origin reads "INVENTARIO" (it sets the balance when it moves
    // nothing).
    bool count;
    bool emptyCount; // an inventory line whose count is empty

    static constexpr qint32 noTime = -2147483647 - 1;

    // Whether two rows are lines of one document for one product: their
    // quantities count as one movement.
    bool sameDocument(const LedgerEntry& other) const
    {
        return product == other.product && source == other.source && key == other.key && day == other.day &&
               time == other.time;
    }

    // Ledger order: product, day, time, source, key.
    friend bool operator<(const LedgerEntry& a, const LedgerEntry& b)
    {
        if (a.product != b.product)
            return a.product < b.product;
        if (a.day != b.day)
            return a.day < b.day;
        if (a.time != b.time)
            return a.time < b.time;
        if (a.source != b.source)
            return a.source < b.source;
        return a.key < b.key;
    }
};

static_assert(sizeof(LedgerEntry) == 32);

} // namespace sentinora
