#include "CliJobs.h"

#include "CliSession.h"
#include "backup/AllDatabasesPass.h"
#include "db/DatabaseWalk.h"
#include "support/CurlDownloader.h"
#include "support/SupportFiles.h"

namespace sentinora {
namespace {

void conectar(CliSession& session)
{
    printLine(stdout, QStringLiteral("Servidor: ") + session.db().server());
    printLine(stdout, QStringLiteral("Banco: ") + session.db().database());
}

void todosBancos(CliSession& session)
{
    DatabaseList databases(session.db());
    AllDatabasesPass(session.context(), databases).Button1Click();
}

void suporte(CliSession& session)
{
    CurlDownloader downloader(session.settings().download);
    SupportFiles(session.context(), downloader).BaixarArquivosImportantes();
}

void vigia(CliSession& session)
{
    CurlDownloader downloader(session.settings().download);
    SupportFiles(session.context(), downloader).TestesDiversosTimer();
}

} // namespace

const std::vector<CliJob>& cliJobs()
{
    static const std::vector<CliJob> jobs{
        {QStringLiteral("conectar"), QStringLiteral("conecta e mostra o servidor e o banco em uso"), conectar},
        {QStringLiteral("todos-bancos"),
         QStringLiteral("corrige os dados e copia as pastas de cada banco (TODOS OS BANCOS BKP)"), todosBancos},
        {QStringLiteral("suporte"), QStringLiteral("baixa os arquivos de suporte que faltam"), suporte},
        {QStringLiteral("vigia"), QStringLiteral("baixa o Salvanir.exe da pasta do programa e inicia o monitor"),
         vigia},
    };
    return jobs;
}

} // namespace sentinora
