// sentinora-stockbench: times one stock job on the database of a settings
// file and prints one line of figures. scripts/bench runs it once per job,
// each in a fresh process, so the peak memory is that job's.
//
//   sentinora-stockbench --config FILE JOB
//
// JOB: estoque (RecalcularEstoque), quota (RecalcularEstoque2), filiais
// (RecalcularEstoqueFilial) or corrige-campos (CorrigeCampos); estoque-ref,
// quota-ref and filiais-ref run the per-product form of the same job; ledger
// reads every row of the movement tables once: the floor of the
// product stock.
// Output: job, products, seconds, products per second, peak RSS before and
// after the job (MiB), statements run; tab-separated.
#include "config/IniFile.h"
#include "config/Paths.h"
#include "config/Settings.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/JobContext.h"
#include "core/JobServices.h"
#include "core/RegionalFormats.h"
#include "db/Connection.h"
#include "db/ProductFieldRepair.h"
#include "reference/PerProductStock.h"
#include "stock/BranchStock.h"
#include "stock/ProductStock.h"
#include "stock/StockQuota.h"
#include "stock/StockRun.h"
#include "system/Platform.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <cstdio>
#include <functional>
#include <map>
#include <sys/resource.h>

using namespace sentinora;
using namespace Qt::StringLiterals;

namespace {

double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

class SilentReporter final : public Reporter
{
public:
    void warn(const QString&) override {}
    void error(const QString&) override {}
};

int usage()
{
    std::fputs("usage: sentinora-stockbench --config FILE "
               "run|rerun|estoque|quota|filiais|corrige-campos|estoque-ref|quota-ref|filiais-ref|floor\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 || args.at(1) != u"--config"_s)
        return usage();
    const std::map<QString, std::function<void(JobContext&)>> jobs{
        {u"run"_s, runStock},
        {u"rerun"_s, runStock}, // the same again: the hourly run, little or nothing to write
        {u"estoque"_s, RecalcularEstoque},
        {u"quota"_s, RecalcularEstoque2},
        {u"filiais"_s, RecalcularEstoqueFilial},
        {u"corrige-campos"_s, [](JobContext& ctx) { zeroEmptyProductFields(ctx.db); }},
        {u"estoque-ref"_s, reference::RecalcularEstoque},
        {u"quota-ref"_s, reference::RecalcularEstoque2},
        {u"filiais-ref"_s, reference::RecalcularEstoqueFilial},
        {u"floor"_s,
         [](JobContext& ctx) {
             // The floor of the product stock: every row of the movement
             // tables (and their documents) read once, in one plain
             // statement each, with the columns the ledger needs.
             const QStringList reads{
                 u"select numped, codprod, qt from pedidoitens"_s,
                 u"select numped, dtpedido, HrPedido, codfuncdeb, codcli, tipopedido, dtcancel, Estatistica from pedido"_s,
                 u"select codproducao, codprod, qt from producaoitens"_s,
                 u"select codproducao, dtproducao, hrproducao from producao"_s,
                 u"select codTransMercItens, codTransMerc, codprod, quantidade from transferenciamercadoriaitens"_s,
                 u"select codTransMerc, Tipo, dtfinalizacao, hora from transferenciamercadoria"_s,
                 u"select numsaidas, numtranssaida, codprod, cfop, qtsaida from nfsaidasitens"_s,
                 u"select numtranssaida, dtemissao, hremissao, dtcancel from nfsaidas"_s,
                 u"select Id, CodProd, Data, Hora, qtde from PedidoCanc"_s,
                 u"select coditem, codinvent, codprod, qt from itensinventario"_s,
                 u"select codinvent, dtatualiza, HrAtualiza from cadinventario"_s,
                 u"select numtransent, codprod, qtent from nfentradasitens"_s,
                 u"select numtransent, codfornec, dtentrada, HrEntrada, dtatualizacao, tipo from nfentradas"_s,
                 u"select coditem, CodTroca, CodProd, codcli, Qtde from trocaitens"_s,
                 u"select codtroca, dttroca, hrtroca from troca"_s,
                 u"select numtransmp, codmateria, dtmov, hrmov, qtde from extratomp"_s,
             };
             qint64 rows = 0;
             for (const QString& read : reads)
                 ctx.db.forEachRow({read}, [&rows](const QSqlQuery&) { ++rows; });
             std::fprintf(stderr, "movement rows read: %lld\n", static_cast<long long>(rows));
         }},
    };
    const auto job = jobs.find(args.at(3));
    if (job == jobs.end())
        return usage();

    IniFile ini(args.at(2));
    ini.load();
    const Settings settings = Settings::read(ini);
    try {
        Connection db(settings.connection);
        ActivityLog log;
        NullProgress gauge;
        SystemClock clock;
        EventLoopYield yield;
        const RegionalFormats formats = RegionalFormats::system();
        SilentReporter reporter;
        const Paths paths(settings.root, QCoreApplication::applicationFilePath());
        const auto platform = createPlatform(settings.shutdownCommand);
        JobContext ctx{db, log, gauge, clock, yield, formats, reporter, settings, paths, *platform};

        const int products = db.query({u"select count(*) from cadprod"_s}).value(0, 0).toInt();
        // Statements the server ran, the job's own sessions included (the
        // private benchmark server runs nothing else).
        const auto statements = [&db] {
            return db.query({u"show global status like 'Questions'"_s}).value(0, 1).toLongLong();
        };
        const qint64 before = statements();
        const double rssBefore = peakMiB();
        QElapsedTimer timer;
        timer.start();
        job->second(ctx);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        // Less the status query that reads the count.
        const qint64 run = statements() - before - 1;
        std::printf("%s\t%d\t%.2f\t%.0f\t%.1f\t%.1f\t%lld\n", qPrintable(job->first), products, seconds,
                    products / seconds, rssBefore, peakMiB(), static_cast<long long>(run));
    } catch (const Error& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return 1;
    }
    return 0;
}
