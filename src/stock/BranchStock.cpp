#include "BranchStock.h"

#include "BranchStockPass.h"
#include "BranchStockStatements.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/JobContext.h"
#include "core/JobServices.h"
#include "core/RegionalFormats.h"
#include "db/Connection.h"

using namespace Qt::StringLiterals;

namespace sentinora {
namespace {

namespace S = BranchStockStatements;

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

void runBranchStock(JobContext& ctx, const std::function<void(const QList<QVariant>& branches)>& rebuild)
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

    ctx.db.execute(S::zeroNonResale());
    ctx.db.execute(S::deleteUnknownBranches());
    const ResultSet list = ctx.db.query(S::branches());
    QList<QVariant> branches;
    for (int i = 0; i < list.rowCount(); ++i) {
        // Rows without a branch number belong to no branch; their number
        // cannot go into a statement.
        if (!list.value(i, 0).isNull())
            branches.append(list.value(i, 0));
    }
    rebuild(branches);

    ctx.gauge.setVisible(false);
    ctx.log.append(u"ESTOQUE FILIAIS CONFERIDO "_s + ctx.formats.dateTime(ctx.clock.now()));
}

void RecalcularEstoqueFilial(JobContext& ctx)
{
    runBranchStock(ctx, [&](const QList<QVariant>& branches) {
        BranchStockPass pass(ctx);
        for (const QVariant& branch : branches)
            pass.rebuildBranch(branch);
        pass.rebuildMainBranch();
        pass.raiseUnfit();
    });
}

} // namespace sentinora
