#include "StockRun.h"

#include "BranchStock.h"
#include "ProductStock.h"
#include "StockQuota.h"
#include "core/ActivityLog.h"
#include "core/Errors.h"
#include "core/JobContext.h"
#include "core/JobServices.h"
#include "db/Company.h"

#include <QStringList>
#include <exception>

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
    ignoringErrors(u"RecalcularEstoque"_s, productStock, RecalcularEstoque, ctx);
    ignoringErrors(u"RecalcularEstoque2"_s, stockQuota, RecalcularEstoque2, ctx);
    const Company company = Company::read(ctx.db);
    if (!skipsBranchStock(company.cnpj))
        ignoringErrors(u"RecalcularEstoqueFilial"_s, branchStock, RecalcularEstoqueFilial, ctx);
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
