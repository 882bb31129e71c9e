#include "ProductStock.h"

#include "LedgerRow.h"
#include "ProductLedger.h"
#include "QuantityColumn.h"
#include "StockBalance.h"
#include "StockChunks.h"
#include "UnfitFigures.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/JobContext.h"
#include "core/JobServices.h"
#include "core/RegionalFormats.h"
#include "db/Connection.h"

#include <QSqlQuery>
#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace sentinora {
namespace {

// Changed stocks go to the server in batches of this many rows.
constexpr size_t writeBatch = 500;

// The job's temporary copy of the ledger, read a chunk at a time.
const QString ledgerTable = u"razao_estoque"_s;

struct NewStock
{
    qint64 codprod;
    QString text; // as the UPDATE writes it: 12.5, -3, 0
};

// Writes the stocks of a chunk with one UPDATE joined to a temporary table.
// The guard keeps the stocks that are already right, and an empty stored
// stock, untouched.
void writeStocks(Connection& db, const std::vector<NewStock>& stocks)
{
    if (stocks.empty())
        return;
    db.execute({u"delete from estoque_calculado"_s});
    for (size_t first = 0; first < stocks.size(); first += writeBatch) {
        const size_t last = std::min(stocks.size(), first + writeBatch);
        QString values;
        for (size_t i = first; i < last; ++i) {
            if (i > first)
                values += u',';
            values += u'(' + QString::number(stocks[i].codprod) + u',' + stocks[i].text + u')';
        }
        db.execute({u"insert into estoque_calculado (codprod, qtestoque) values "_s + values});
    }
    db.execute({
        u"update cadprod, estoque_calculado set cadprod.qtestoque=estoque_calculado.qtestoque"_s,
        u" where cadprod.codprod=estoque_calculado.codprod"_s,
        u" AND   cadprod.qtestoque<>estoque_calculado.qtestoque"_s,
    });
}

// Walks the sorted product list: the gauge shows each product in turn and
// the window breathes once per product.
class ProductWalk
{
public:
    ProductWalk(JobContext& ctx, std::vector<qint64> codes) : m_ctx(ctx), m_codes(std::move(codes))
    {
        m_ctx.gauge.setRange(0, int(m_codes.size()));
    }
    qsizetype done() const { return m_done; }
    qsizetype size() const { return qsizetype(m_codes.size()); }
    qint64 code(qsizetype i) const { return m_codes[size_t(i)]; }
    // Every product up to and including `code` is done.
    void through(qint64 code)
    {
        while (m_done < size() && m_codes[size_t(m_done)] <= code) {
            ++m_done;
            m_ctx.gauge.setPosition(int(m_done));
            m_ctx.yield.breathe();
        }
    }

private:
    JobContext& m_ctx;
    std::vector<qint64> m_codes;
    qsizetype m_done = 0;
};

// Where the new stocks go, and the products whose stock does not fit.
struct StockTarget
{
    QuantityColumn column;
    UnfitFigures unfit{u"cadprod.qtestoque"_s};
};

// Reads the job's ledger table in order, a page of rows at a time: each row
// is read once, and memory holds one page whatever the size of the shop.
class LedgerPages
{
public:
    explicit LedgerPages(Connection& db)
        : m_db(db), m_lastRow(db.query(ProductLedger::lastRow(ledgerTable)).value(0, 0).toLongLong())
    {
    }

    // The next row, or none at the end of the ledger.
    const LedgerRow* peek()
    {
        while (m_next == m_page.size() && m_read < m_lastRow)
            readPage();
        return m_next < m_page.size() ? &m_page[m_next] : nullptr;
    }
    void pop() { ++m_next; }

private:
    static constexpr qint64 pageRows = 65536;

    // The rows numbered after those already read, up to a page of numbers.
    void readPage()
    {
        m_page.clear();
        m_next = 0;
        const qint64 last = std::min(m_lastRow, m_read + pageRows);
        m_db.forEachRow(ProductLedger::rowTexts(ledgerTable, m_read + 1, last), [this](const QSqlQuery& row) {
            m_page.push_back(LedgerRow::fromText(row.value(0).toString()));
        });
        m_read = last;
    }

    Connection& m_db;
    const qint64 m_lastRow; // the highest row number, 0 without rows
    std::vector<LedgerRow> m_page;
    size_t m_next = 0;
    qint64 m_read = 0; // every row numbered up to here is read
};

// The stocks of the products up to `last`, folded from their ledger rows in
// date and time order. A stock the column cannot hold is left out and noted
// in `target`.
std::vector<NewStock> foldLedger(JobContext& ctx, LedgerPages& ledger, ProductWalk& walk, StockTarget& target,
                                 qint64 last)
{
    std::vector<NewStock> stocks;
    // A product without ledger rows gets no value: its stock stays as it is.
    for (const LedgerRow* row = ledger.peek(); row && row->codprod <= last; row = ledger.peek()) {
        const qint64 code = row->codprod;
        StockBalance balance;
        bool overflow = false;
        for (; row && row->codprod == code; row = ledger.peek()) {
            ledger.pop();
            if (overflow)
                continue;
            try {
                if (row->in == row->out && row->count) {
                    // The count replaces whatever came before it. Its
                    // adjustment rows (extratoitens) are not looked up: they
                    // cannot change the stock.
                    balance.set(row->in);
                } else {
                    balance.add(row->in);
                    balance.add(row->out);
                }
            } catch (const Error&) {
                // Beyond any balance: this product's stock stays as it is.
                overflow = true;
            }
        }
        if (overflow || !target.column.fits(target.column.stored(balance.value())))
            target.unfit.product(code);
        else
            stocks.push_back({code, balance.sqlText(ctx.formats)});
        walk.through(code);
    }
    return stocks;
}

} // namespace

ResultSet startProductStockRun(JobContext& ctx)
{
    ctx.log.append(u" "_s);
    ctx.log.append(u"INICIO CONFERENCIA ESTOQUE "_s + ctx.formats.dateTime(ctx.clock.now()));

    try {
        ctx.db.execute({u"FLUSH HOSTS;"_s});
    } catch (const Error&) {
        // Needs a privilege the account may lack; the run does not depend on it.
    }
    ctx.db.execute({u"update cadprod set qtestoque=0 "_s, u" where revenda<>'S'"_s, u" or excluido='S'"_s});
    // The parameters row is read as the shop system always has; none of its
    // columns is used, but a database without the table fails here.
    ctx.db.query({u"select * from cadparametos"_s});

    const ResultSet products = ctx.db.query({
        u"select codprod, descricao, qtestoque "_s,
        u"from cadprod where revenda='S'"_s,
        u" and excluido='N'"_s,
    });
    return products;
}

void RecalcularEstoque(JobContext& ctx)
{
    const ResultSet products = startProductStockRun(ctx);
    std::vector<qint64> codes;
    codes.reserve(size_t(products.rowCount()));
    const int codprod = products.column(u"codprod"_s);
    for (int i = 0; i < products.rowCount(); ++i)
        codes.push_back(products.value(i, codprod).toLongLong());
    // The ledger comes sorted by product.
    std::sort(codes.begin(), codes.end());
    ProductWalk walk(ctx, std::move(codes));

    // The ledger is read and the stocks written on a session of the job's
    // own: a job that runs nested while this one breathes has the main
    // connection to itself, and the session settings and the temporary
    // tables end with the job.
    Connection own(ctx.db.settings());
    ProductLedger::applySessionSettings(own);
    own.execute({u"create temporary table estoque_calculado"_s,
                 u" (codprod int not null primary key, qtestoque decimal(30,4) not null)"_s});
    StockTarget target{QuantityColumn::of(own, u"cadprod"_s, u"qtestoque"_s)};
    // The whole ledger in one pass over the movement tables; each chunk then
    // reads its own rows only.
    own.execute(ProductLedger::createTable(ledgerTable));

    LedgerPages ledger(own);
    qsizetype chunk = 0;
    for (qsizetype from = 0; from < walk.size(); from += chunk) {
        chunk = nextChunkSize(chunk);
        const qsizetype to = std::min(walk.size(), from + chunk) - 1;
        const std::vector<NewStock> stocks = foldLedger(ctx, ledger, walk, target, walk.code(to));
        writeStocks(own, stocks);
        walk.through(walk.code(to));
    }
    // Every stock that fits is written; the run fails on the others.
    target.unfit.raiseIfAny();

    ctx.log.append(u"ESTOQUE CONFERIDO "_s + ctx.formats.dateTime(ctx.clock.now()));
}

} // namespace sentinora
