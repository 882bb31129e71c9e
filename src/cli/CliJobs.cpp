#include "CliJobs.h"

#include "CliSession.h"
#include "core/WindowTimer.h"
#include "db/ProductFieldRepair.h"
#include "stock/StockRun.h"

namespace sentinora {
namespace {

void conectar(CliSession& session)
{
    printLine(stdout, QStringLiteral("Servidor: ") + session.db().server());
    printLine(stdout, QStringLiteral("Banco: ") + session.db().database());
}

void estoque(CliSession& session)
{
    // Stands for tmEstoque; nothing waits for its next hour here.
    WindowTimer tmEstoque(stockRunInterval, true);
    btnEstoqueClick(session.context(), tmEstoque, {});
}

void estatisticas(CliSession& session)
{
    Button4Click(session.context());
}

void filiais(CliSession& session)
{
    Button5Click(session.context());
}

void corrigeCampos(CliSession& session)
{
    CorrigeCampos(session.db());
}

} // namespace

const std::vector<CliJob>& cliJobs()
{
    static const std::vector<CliJob> jobs{
        {QStringLiteral("conectar"), QStringLiteral("conecta e mostra o servidor e o banco em uso"), conectar},
        {QStringLiteral("estoque"),
         QStringLiteral("recalcula estoque, quota e estoque das filiais (botão ESTOQUE)"), estoque},
        {QStringLiteral("estatisticas"), QStringLiteral("recalcula a quota de estoque (botão ESTATÍSTICAS)"),
         estatisticas},
        {QStringLiteral("filiais"), QStringLiteral("recalcula o estoque das filiais (botão ESTOQ. FILIAIS)"),
         filiais},
        {QStringLiteral("corrige-campos"), QStringLiteral("zera os campos numéricos vazios dos produtos"),
         corrigeCampos},
    };
    return jobs;
}

} // namespace sentinora
