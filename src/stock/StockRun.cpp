#include "StockRun.h"

#include "BranchStock.h"
#include "ProductStock.h"
#include "StockQuota.h"
#include "core/Errors.h"
#include "core/JobContext.h"
#include "core/JobServices.h"
#include "core/WindowTimer.h"
#include "db/Company.h"

#include <QStringList>
#include <exception>

using namespace Qt::StringLiterals;

namespace sentinora {
namespace {

// Runs a recalculation whose failure must not stop the run. The recalculation
// wrote its start line; the missing end line is the only trace in the log,
// and the failure is recorded for sentinoractl's exit status.
template <typename Job> void ignoringErrors(Job job, JobContext& ctx, const QString& name)
{
    try {
        job(ctx);
    } catch (const std::exception& failure) {
        const auto* error = dynamic_cast<const Error*>(&failure);
        ctx.reporter.record(name + u" não concluída: "_s +
                            (error ? error->message() : QString::fromLocal8Bit(failure.what())));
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

void btnEstoqueClick(JobContext& ctx, WindowTimer& tmEstoque, const std::function<void()>& enableButton)
{
    tmEstoque.setEnabled(false);
    // The next run comes one hour after this one ends, and the hourly run
    // goes on even when reading the company row fails.
    struct Rearm
    {
        WindowTimer& timer;
        const std::function<void()>& enable;
        ~Rearm()
        {
            timer.rearm(stockRunInterval);
            if (enable)
                enable();
        }
    } rearm{tmEstoque, enableButton};

    ignoringErrors(RecalcularEstoque, ctx, productStock);
    ignoringErrors(RecalcularEstoque2, ctx, stockQuota);
    const Company company = Company::read(ctx.db);
    if (!skipsBranchStock(company.cnpj))
        ignoringErrors(RecalcularEstoqueFilial, ctx, branchStock);
}

void Button4Click(JobContext& ctx)
{
    RecalcularEstoque2(ctx);
}

void Button5Click(JobContext& ctx)
{
    ignoringErrors(RecalcularEstoqueFilial, ctx, branchStock);
}

} // namespace sentinora
