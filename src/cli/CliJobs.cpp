#include "CliJobs.h"

#include "CliSession.h"
#include "backup/AllDatabasesPass.h"
#include "backup/BackupCycle.h"
#include "config/BackupSchedule.h"
#include "core/WindowTimer.h"
#include "db/DatabaseWalk.h"
#include "support/CurlDownloader.h"
#include "support/SupportFiles.h"

#include <QFileInfo>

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

// The backup cycle, as a click on btnBKP. The archivers it starts are waited
// for before the program ends: ending it would stop them half-way.
void backup(CliSession& session)
{
    BackupAlerts& alerts = session.backupAlerts();
    WindowTimer timer1(BackupSchedule::msPerHour, false);
    BackupSchedule schedule(session.iniPath(), timer1);
    schedule.LerINI();

    BackupState& state = session.backupState();
    QStringList folders;
    state.showPath = [&folders](const QString& path) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!folders.contains(folder))
            folders.append(folder);
    };
    struct WaitForArchivers
    {
        Archiver& archiver;
        ~WaitForArchivers()
        {
            if (archiver.runningCount() > 0)
                printLine(stdout, QStringLiteral("Aguardando a compactação dos arquivos..."));
            archiver.waitForAll();
        }
    } wait{state.archiver()};
    NullProgress pb;
    btnBKPClick(session.context(), state, pb, alerts, schedule.diasBkp());
    for (const QString& folder : std::as_const(folders))
        printLine(stdout, QStringLiteral("Scripts do backup em: ") + folder);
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
        {QStringLiteral("backup"), QStringLiteral("faz o ciclo de backup, como o botão Backup"), backup},
    };
    return jobs;
}

} // namespace sentinora
