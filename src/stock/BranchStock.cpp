#include "BranchStock.h"

#include "BranchStockPass.h"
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
    static bool isFree = true;
    return isFree;
}

} // namespace

bool EstoqueFilialLivre()
{
    return freeFlag();
}

void runBranchStock(JobContext& ctx, const std::function<void()>& rebuild)
{
    if (!freeFlag())
        return;
    freeFlag() = false;
    // Free again however the run ends, so the next start runs.
    struct Release
    {
        ~Release() { freeFlag() = true; }
    } release;

    ctx.gauge.setVisible(true);
    ctx.log.append(u" "_s);
    ctx.log.append(u"INICIO CONFERENCIA ESTOQUE FILIAIS "_s + ctx.formats.dateTime(ctx.clock.now()));

    rebuild();

    ctx.gauge.setVisible(false);
    ctx.log.append(u"ESTOQUE FILIAIS CONFERIDO "_s + ctx.formats.dateTime(ctx.clock.now()));
}

void RecalcularEstoqueFilial(JobContext& ctx)
{
    runBranchStock(ctx, [&] {
        BranchStockPass pass(ctx);
        for (qint64 branch : pass.prepare())
            pass.rebuildBranch(branch);
        pass.rebuildMainBranch();
        pass.finish();
    });
}

} // namespace sentinora
