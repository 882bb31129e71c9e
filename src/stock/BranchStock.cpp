/*
 * Runs the branch stock recalculation inside a process-wide busy flag and a frame of log lines and
 * gauge visibility. BranchStockClaim takes the flag, runBranchStock gives up when it cannot, and
 * RecalcularEstoqueFilial prepares a BranchStockPass, feeds it the movements through StockScan and
 * then rebuilds, on its own connection.
 */
#include "BranchStock.h"

#include "BranchStockPass.h"
#include "StockScan.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/JobContext.h"
#include "core/JobServices.h"
#include "core/RegionalFormats.h"
#include "db/Connection.h"

using namespace Qt::StringLiterals;

namespace sentinora {
namespace {

bool& freeFlag()
{
    // One flag for the whole process, free at start.
    static bool isFree = true;
    return isFree;
}

} // namespace

bool EstoqueFilialLivre()
{
    return freeFlag();
}

// Takes the flag only when it is free; a nested claim gets held() false and its destructor leaves
// the flag alone.
BranchStockClaim::BranchStockClaim() : m_held(freeFlag())
{
    if (m_held)
        freeFlag() = false;
}

BranchStockClaim::~BranchStockClaim()
{
    // Free again however the run ends, so the next start runs.
    if (m_held)
        freeFlag() = true;
}

void branchStockFrame(JobContext& ctx, const std::function<void()>& rebuild)
{
    ctx.gauge.setVisible(true);
    ctx.log.append(u" "_s);
    ctx.log.append(u"INICIO CONFERENCIA ESTOQUE FILIAIS "_s + ctx.formats.dateTime(ctx.clock.now()));
    // An exception from `rebuild` skips the end line and goes up to the caller.
    rebuild();
    ctx.gauge.setVisible(false);
    ctx.log.append(u"ESTOQUE FILIAIS CONFERIDO "_s + ctx.formats.dateTime(ctx.clock.now()));
}

void runBranchStock(JobContext& ctx, const std::function<void()>& rebuild)
{
    const BranchStockClaim claim;
    // A claim not held returns without a log line.
    if (claim.held())
        branchStockFrame(ctx, rebuild);
}

void RecalcularEstoqueFilial(JobContext& ctx)
{
    runBranchStock(ctx, [&] {
        // A connection of its own, opened with the job connection's settings.
        Connection own(ctx.db.settings());
        BranchStockPass pass(ctx, own);
        // The order is needed: prepare before the scan feeds the pass, rebuild after the scan has
        // ended.
        pass.prepare();
        StockScan(own).run({.branch = &pass});
        pass.rebuild();
    });
}

} // namespace sentinora
