#include "StockRun.h"

#include "BranchStock.h"
#include "BranchStockPass.h"
#include "ProductStock.h"
#include "StockQuota.h"
#include "StockScan.h"
#include "core/ActivityLog.h"
#include "core/Errors.h"
#include "core/JobContext.h"
#include "core/JobServices.h"
#include "db/Company.h"
#include "db/Connection.h"

#include <QStringList>
#include <exception>
#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace sentinora {
namespace {

QString ignoredErrorLine(const QString& job, const QString& text)
{
    return u"Erro em "_s + job + u": "_s + text;
}

// Runs a recalculation whose failure must not stop the run. The error goes
// no further, but its text goes to the activity log with the job's name, so
// that a start line without its end line has its cause beside it, and it is
// recorded for sentinoractl's exit status under the job's log title.
template <typename Job>
void ignoringErrors(const QString& name, const QString& title, Job job, JobContext& ctx)
{
    try {
        job(ctx);
    } catch (const std::exception& failure) {
        const QString text = errorText(failure);
        ctx.log.append(ignoredErrorLine(name, text));
        ctx.reporter.record(title + u" não concluída: "_s + text);
    }
}

const QString productStock = u"CONFERENCIA ESTOQUE"_s;
const QString stockQuota = u"CONFERENCIA ESTOQUE 2"_s;
const QString branchStock = u"CONFERENCIA ESTOQUE FILIAIS"_s;

} // namespace

bool skipsBranchStock(const QString& cnpj)
{
    static const QStringList listed{
        u"24.615.908/0001-53"_s, u"24.615.908/0002-34"_s, u"51.046.372/0001-90"_s,
        u"51.046.372/0002-71"_s, u"00.000.000/0000-00"_s,
    };
    return listed.contains(cnpj, Qt::CaseSensitive);
}

void runStock(JobContext& ctx)
{
    // Whether the branch stock is part of the run; an error reading the
    // company goes up once the product stock and the quota have run.
    std::exception_ptr companyFailure;
    bool withBranches = false;
    try {
        withBranches = !skipsBranchStock(Company::read(ctx.db).cnpj);
    } catch (const std::exception&) {
        companyFailure = std::current_exception();
    }

    // One session for the three jobs and one scan of the movements that
    // feeds them all. What each reads before the movements, it reads first;
    // a failure there stays with its job.
    Connection own(ctx.db.settings());
    ProductStockPass stock(ctx, own);
    QuotaPass quota(ctx, own);
    std::optional<BranchStockPass> branch;
    std::optional<BranchStockClaim> claim;
    if (withBranches)
        claim.emplace();
    const bool branchRuns = claim && claim->held();

    const auto attempt = [](const std::function<void()>& step) -> std::exception_ptr {
        try {
            step();
        } catch (const std::exception&) {
            return std::current_exception();
        }
        return nullptr;
    };
    stock.announce();
    const std::exception_ptr stockFailure = attempt([&] { stock.start(); });
    const std::exception_ptr quotaFailure = attempt([&] { quota.readQuotas(); });
    const std::exception_ptr branchFailure = branchRuns ? attempt([&] {
        branch.emplace(ctx, own);
        branch->prepare();
    })
                                                        : nullptr;
    if (stockFailure)
        ignoringErrors(
            u"RecalcularEstoque"_s, productStock, [&](JobContext&) { std::rethrow_exception(stockFailure); },
            ctx);

    try {
        StockScan(own).run({.ledger = stockFailure ? nullptr : &stock,
                            .quota = quotaFailure ? nullptr : &quota,
                            .branch = branchRuns && !branchFailure ? &*branch : nullptr});
    } catch (const std::exception& failure) {
        // A table one of the jobs needs could not be read. Each job then
        // reads its own tables again, so that the failure stays with the
        // job it belongs to and the others are written.
        ctx.log.append(u"Leitura conjunta das movimentações interrompida ("_s + errorText(failure) +
                       u"); cada conferência lê as suas"_s);
        if (!stockFailure) {
            // Its start line is in the log already.
            ignoringErrors(
                u"RecalcularEstoque"_s, productStock,
                [](JobContext& ctx) {
                    Connection alone(ctx.db.settings());
                    ProductStockPass(ctx, alone).runAlone();
                },
                ctx);
        }
        ignoringErrors(u"RecalcularEstoque2"_s, stockQuota, RecalcularEstoque2, ctx);
        if (companyFailure)
            std::rethrow_exception(companyFailure);
        branch.reset();
        claim.reset();
        if (withBranches)
            ignoringErrors(u"RecalcularEstoqueFilial"_s, branchStock, RecalcularEstoqueFilial, ctx);
        return;
    }

    if (!stockFailure)
        ignoringErrors(
            u"RecalcularEstoque"_s, productStock, [&](JobContext&) { stock.finish(); }, ctx);
    ignoringErrors(
        u"RecalcularEstoque2"_s, stockQuota,
        [&](JobContext&) {
            quota.announce();
            if (quotaFailure)
                std::rethrow_exception(quotaFailure);
            quota.finish();
        },
        ctx);
    if (companyFailure)
        std::rethrow_exception(companyFailure);
    if (branchRuns)
        ignoringErrors(
            u"RecalcularEstoqueFilial"_s, branchStock,
            [&](JobContext&) {
                branchStockFrame(ctx, [&] {
                    if (branchFailure)
                        std::rethrow_exception(branchFailure);
                    // The main branch takes the stock the product stock has
                    // just written.
                    branch->readProducts();
                    branch->rebuild();
                });
            },
            ctx);
}

void recalculateQuota(JobContext& ctx)
{
    RecalcularEstoque2(ctx);
}

void recalculateBranchStock(JobContext& ctx)
{
    ignoringErrors(u"RecalcularEstoqueFilial"_s, branchStock, RecalcularEstoqueFilial, ctx);
}

} // namespace sentinora
