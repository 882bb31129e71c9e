#pragma once

#include "LedgerEntry.h"
#include "db/Connection.h"

#include <array>
#include <optional>

namespace sentinora {

// One line of a stock inventory (itensinventario) with its inventory's
// moment: where the product stock and the branch stock start from.
struct StockCountLine
{
    qint64 codprod;
    qint64 coditem;
    std::optional<qint32> day;           // TO_DAYS of the inventory's date
    std::optional<qint32> seconds;       // its time
    std::optional<double> qt;            // the count
    std::array<double, 10> branchCounts; // qt01 to qt10; an empty count reads as 0
};

// One line of an applied quota inventory (inventario, inventarioitens).
struct QuotaCountLine
{
    qint64 codprod;
    qint64 codinvent;
    std::optional<qint32> day;     // TO_DAYS of dtinvent
    std::optional<qint32> seconds; // hrcont
    std::optional<double> qt;
};

// The movement totals of the quota, in the order it applies them.
enum QuotaKind {
    QuotaPurchase = 1,
    QuotaSalesInvoice = 2,
    QuotaEntryInvoice = 3,
    QuotaProductionIn = 4,
    QuotaRawMaterial = 5,
    QuotaProductionOut = 6,
};
struct QuotaMovement
{
    qint64 codprod;
    QuotaKind kind;
    qint32 day;                    // TO_DAYS of the document's date
    std::optional<qint32> seconds; // its time, for purchases and sales invoices
    double qt;
};

// One completed transfer line between branches (its transfer has a day).
struct BranchTransfer
{
    qint64 codprod;
    std::optional<qint64> from;
    std::optional<qint64> to;
    qint32 day;
    std::optional<qint32> seconds;
    double qt;
};

// One line of a posted purchase of a kind ending in B, of a branch.
struct BranchPurchase
{
    qint64 codprod;
    qint64 branch;
    std::optional<qint32> day;
    std::optional<qint32> seconds;
    double qt;
};

// What the product stock takes from the scan.
class ProductLedgerReader
{
public:
    virtual ~ProductLedgerReader() = default;
    // Every inventory line, dated or not, before any movement.
    virtual void countLine(const StockCountLine& line) = 0;
    // The inventories are read; the movements follow.
    virtual void countsRead() = 0;
    // A row of the ledger; its `product` is left to the reader.
    virtual void movement(qint64 codprod, const LedgerEntry& entry) = 0;
};

// What the stock quota takes from the scan.
class QuotaReader
{
public:
    virtual ~QuotaReader() = default;
    // Every line of an applied quota inventory, before any movement.
    virtual void countLine(const QuotaCountLine& line) = 0;
    virtual void movement(const QuotaMovement& movement) = 0;
};

// What the branch stock takes from the scan.
class BranchReader
{
public:
    virtual ~BranchReader() = default;
    // Every stock inventory line, before any movement.
    virtual void countLine(const StockCountLine& line) = 0;
    virtual void transfer(const BranchTransfer& transfer) = 0;
    virtual void purchase(const BranchPurchase& purchase) = 0;
};

// The readers of one scan; an absent one is not fed, and the tables only it
// needs are not read.
struct StockReaders
{
    ProductLedgerReader* ledger = nullptr;
    QuotaReader* quota = nullptr;
    BranchReader* branch = nullptr;
};

// One pass over the shop's movement tables for the stock jobs: each table
// is read once, whichever jobs need it, and its rows go to every reader
// that takes them. The tables of names and the documents come first, a
// bounded range of their key per statement (KeyRangeScan); then the lines
// of the documents, a range of their own key or, for the tables without
// one, a batch in stored order (StoredOrderScan). No statement joins two
// tables: a line is matched with its document here. So the shop goes on
// selling while the movements are read: no statement holds a table for
// more than its own few thousand rows.
//
// The filters of each job stay the server's (its collation decides what
// "like '%B'" or "= 'S'" means), evaluated per document or line as a flag;
// the joins keep their meaning: a line without its document, or a document
// without the employee, customer, supplier or fiscal code the job joins it
// with, does not count.
//
// A document is read before its lines: a line whose document was written
// after the documents were read is left to the next run, as is a document
// whose lines were written after its lines' table was read.
class StockScan
{
public:
    explicit StockScan(Connection& db) : m_db(db) {}

    // The server's day numbers (TO_DAYS) of its today, of 1 January 2000
    // and of 30 December 1899.
    struct Days
    {
        qint32 today;
        qint32 firstOf2000;
        qint32 zeroDate;
    };
    Days days();

    // Reads every table the readers need and feeds them: the inventories
    // first (stock, then quota), then the movements.
    void run(const StockReaders& readers);

    // Statements run so far.
    int statements() const { return m_statements; }

private:
    Connection& m_db;
    int m_statements = 0;
};

} // namespace sentinora
