#include "StockRun.h"

#include "BranchStock.h"
#include "ProductStock.h"
#include "StockQuota.h"
#include "core/ActivityLog.h"
#include "core/Errors.h"
#include "core/JobContext.h"
#include "core/WindowTimer.h"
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
// that a start line without its end line has its cause beside it.
template <typename Job> void ignoringErrors(const QString& name, Job job, JobContext& ctx)
{
    try {
        job(ctx);
    } catch (const Error& error) {
        ctx.log.append(ignoredErrorLine(name, error.message()));
    } catch (const std::exception& error) {
        ctx.log.append(ignoredErrorLine(name, QString::fromLocal8Bit(error.what())));
    }
}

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

    ignoringErrors(u"RecalcularEstoque"_s, RecalcularEstoque, ctx);
    ignoringErrors(u"RecalcularEstoque2"_s, RecalcularEstoque2, ctx);
    const Company company = Company::read(ctx.db);
    if (!skipsBranchStock(company.cnpj))
        ignoringErrors(u"RecalcularEstoqueFilial"_s, RecalcularEstoqueFilial, ctx);
}

void Button4Click(JobContext& ctx)
{
    RecalcularEstoque2(ctx);
}

void Button5Click(JobContext& ctx)
{
    ignoringErrors(u"RecalcularEstoqueFilial"_s, RecalcularEstoqueFilial, ctx);
}

} // namespace sentinora
