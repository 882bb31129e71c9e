#include "CliJobs.h"

#include "CliSession.h"

namespace sentinora {
namespace {

void conectar(CliSession& session)
{
    printLine(stdout, QStringLiteral("Servidor: ") + session.db().server());
    printLine(stdout, QStringLiteral("Banco: ") + session.db().database());
}

} // namespace

const std::vector<CliJob>& cliJobs()
{
    static const std::vector<CliJob> jobs{
        {QStringLiteral("conectar"), QStringLiteral("conecta e mostra o servidor e o banco em uso"), conectar},
    };
    return jobs;
}

} // namespace sentinora
