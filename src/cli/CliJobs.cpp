/*
 * Wraps each job sentinoractl can run so it runs once against a CliSession, and lists them by name
 * with a summary. Each wrapper builds what the job needs on the spot, such as a timer standing in
 * for the agent's, a downloader or a schedule read from the settings file. It then calls the job's
 * own entry point with the session's context. The backup and e-mail wrappers also print what the
 * job left behind: the folders it wrote scripts to, or a count of mails.
 */
#include "CliJobs.h"

#include "CliSession.h"
#include "VerifyJobs.h"
#include "backup/AllDatabasesPass.h"
#include "backup/BackupCycle.h"
#include "config/BackupSchedule.h"
#include "core/WindowTimer.h"
#include "db/DatabaseWalk.h"
#include "db/ProductFieldRepair.h"
#include "mail/AlertMails.h"
#include "mail/MailQueue.h"
#include "stock/StockRun.h"
#include "support/CurlDownloader.h"
#include "support/SupportFiles.h"

#include <QFileInfo>

namespace sentinora {
namespace {

void conectar(CliSession& session)
{
    // Printing the session's server and database confirms which ones the jobs will use.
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

// The pass walks the database list read through the session's connection.
void todosBancos(CliSession& session)
{
    DatabaseList databases(session.db());
    AllDatabasesPass(session.context(), databases).Button1Click();
}

// A new downloader is made for each run from the session's download settings.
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
    // The schedule reads the same settings file as the agent before its diasBkp() is passed to the
    // cycle.
    BackupSchedule schedule(session.iniPath(), timer1);
    schedule.LerINI();

    BackupState& state = session.backupState();
    QStringList folders;
    // Each path the cycle shows is reduced to its folder and kept once, so each folder is printed
    // once after the cycle.
    state.showPath = [&folders](const QString& path) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!folders.contains(folder))
            folders.append(folder);
    };
    // Declared after folders, the waiter is destroyed at the end of the function, after the
    // folders are printed, and also when btnBKPClick throws.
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
    // The cycle reports through this same state, so its showPath and archiver are the ones set
    // above.
    btnBKPClick(session.context(), state, pb, alerts, schedule.diasBkp());
    for (const QString& folder : std::as_const(folders))
        printLine(stdout, QStringLiteral("Scripts do backup em: ") + folder);
}

QString passSummary(const MailPassResult& result)
{
    // The first three stops send nothing, so their line says only why; only Done reports counts.
    switch (result.stop) {
    case MailPassResult::Stop::NoInternet:
        return QStringLiteral("Sem conexão com a Internet: nada enviado");
    case MailPassResult::Stop::NoCompanyEmail:
        return QStringLiteral("E-mail da empresa ausente ou curto demais: nada enviado");
    case MailPassResult::Stop::EmptyQueue:
        // An empty queue may still have set short messages aside, which are named.
        if (result.skipped > 0)
            return QStringLiteral("Nenhum e-mail a enviar; ignorados por texto curto: %1")
                .arg(result.skipped);
        return QStringLiteral("Nenhum e-mail pendente");
    case MailPassResult::Stop::Done:
        break;
    }
    QString text =
        QStringLiteral("E-mails enviados: %1; não enviados: %2").arg(result.sent).arg(result.failed);
    // Counts that are zero are left out of the line.
    if (result.notTried > 0)
        text += QStringLiteral("; deixados para a próxima passagem: %1").arg(result.notTried);
    if (result.unmarked > 0)
        text += QStringLiteral("; enviados sem marcar: %1").arg(result.unmarked);
    // Never selected by the queue (text of 50 characters or less, or blank).
    if (result.skipped > 0)
        text += QStringLiteral("; ignorados por texto curto: %1").arg(result.skipped);
    return text;
}

// One pass of the mail queue, as tmEmail would start it.
void email(CliSession& session)
{
    // A timer of 600000 ms, ten minutes, is made for this pass alone.
    WindowTimer tmEmail(600000, true);
    MailQueue queue;
    printLine(stdout, passSummary(queue.EnviaEmail(session.context(), session.mailSender(), tmEmail)));
}

void disco(CliSession& session)
{
    EspacoEmDisco(session.context(), session.mailSender(), session.memo2());
}

} // namespace

const std::vector<CliJob>& cliJobs()
{
    // Built once, on the first call; later calls return the same vector.
    static const std::vector<CliJob> jobs{
        {QStringLiteral("conectar"), QStringLiteral("conecta e mostra o servidor e o banco em uso"),
         conectar},
        {QStringLiteral("estoque"),
         QStringLiteral("recalcula estoque, quota e estoque das filiais (botão ESTOQUE)"), estoque},
        {QStringLiteral("estatisticas"), QStringLiteral("recalcula a quota de estoque (botão ESTATÍSTICAS)"),
         estatisticas},
        {QStringLiteral("filiais"), QStringLiteral("recalcula o estoque das filiais (botão ESTOQ. FILIAIS)"),
         filiais},
        {QStringLiteral("corrige-campos"), QStringLiteral("zera os campos numéricos vazios dos produtos"),
         corrigeCampos},
        {QStringLiteral("todos-bancos"),
         QStringLiteral("corrige os dados e copia as pastas de cada banco (TODOS OS BANCOS BKP)"),
         todosBancos},
        {QStringLiteral("suporte"), QStringLiteral("baixa os arquivos de suporte que faltam"), suporte},
        {QStringLiteral("vigia"),
         QStringLiteral("baixa o Salvanir.exe da pasta do programa e inicia o monitor"), vigia},
        {QStringLiteral("backup"), QStringLiteral("faz o ciclo de backup, como o botão Backup"), backup},
        {QStringLiteral("email"), QStringLiteral("envia os e-mails pendentes de cademail (uma passada)"),
         email},
        {QStringLiteral("disco"), QStringLiteral("confere o espaço em disco e envia o alerta se preciso"),
         disco},
        {QStringLiteral("verificar"),
         QStringLiteral("restaura o backup mais novo de cada banco num servidor descartável e o confere"),
         verificar},
        {QStringLiteral("idade"),
         QStringLiteral("alerta os bancos cujo backup completo mais novo está velho demais"), idade},
    };
    return jobs;
}

} // namespace sentinora
