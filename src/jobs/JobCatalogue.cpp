/*
 * Holds the table of the agent's jobs and the function each one runs. Each function takes what it
 * needs from the JobHost (context, backup state, mail senders, schedule, support files) and hands
 * it to the subsystem that does the work. It reports through host.tell, the activity log or a
 * thrown Error. The table's fields are, in order, id, name, summary, timing, serverOnly, inAgent,
 * inCommand, run and, where given, apart. jobCatalogue exposes the table in its own order, and
 * catalogueJob and findJob look entries up by id or by name.
 */
#include "JobCatalogue.h"

#include "JobHost.h"
#include "backup/AllDatabasesPass.h"
#include "backup/BackupCycle.h"
#include "backup/BackupFiles.h"
#include "backup/BackupState.h"
#include "config/BackupSchedule.h"
#include "config/IniFile.h"
#include "config/Paths.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/JobContext.h"
#include "core/JobServices.h"
#include "db/Connection.h"
#include "db/DatabaseWalk.h"
#include "db/ProductFieldRepair.h"
#include "mail/AlertMails.h"
#include "mail/MailQueue.h"
#include "offsite/OffsiteJobs.h"
#include "restore/RestoreLock.h"
#include "shutdown/ScheduledShutdown.h"
#include "stock/StockRun.h"
#include "support/SupportFiles.h"
#include "verify/BackupAgeAlarm.h"
#include "verify/BackupVerification.h"
#include "verify/VerifySettings.h"

#include <algorithm>

namespace sentinora {
namespace {

void conectar(JobHost& host)
{
    host.tell(QStringLiteral("Servidor: ") + host.context().db.server());
    host.tell(QStringLiteral("Banco: ") + host.context().db.database());
}

void estoque(JobHost& host)
{
    JobContext& ctx = host.context();
    // A restore may be swapping the tables the stock run writes.
    std::optional<BackupLock::Holder> restore;
    // hold is a local shared_ptr, so whatever it refers to stays referenced until estoque returns,
    // which covers the whole of runStock.
    const std::shared_ptr<BackupLock> hold = RestoreLock::holdForStock(ctx.paths, ctx.clock.now(), restore);
    // The skip is written both to the activity log as a failure and to the reporter, then returned
    // from instead of thrown.
    if (restore) {
        // A skipped run is a run that did not happen: sentinoractl exits 1
        // and the job's record says so, as for a backup that found its
        // folder in use.
        const QString line = QStringLiteral("Estoque não recalculado: restauração em andamento (") +
                             restore->describe() + u')';
        ctx.log.appendFailure(line);
        ctx.reporter.record(line);
        return;
    }
    runStock(ctx);
}

void estatisticas(JobHost& host)
{
    recalculateQuota(host.context());
}

void filiais(JobHost& host)
{
    recalculateBranchStock(host.context());
}

void corrigeCampos(JobHost& host)
{
    const FieldRepair done = zeroEmptyProductFields(host.context().db);
    // The order of checks matters. -1 means the columns could not be read, so it is tested before
    // complete. For example, {products 12, complete false} tells "12 produto(s), interrompido pela
    // conexão", and {0, true} tells "nenhum".
    if (done.products < 0)
        host.tell(QStringLiteral("Campos vazios dos produtos zerados coluna a coluna"));
    else if (!done.complete)
        host.tell(QStringLiteral("Campos vazios dos produtos: %1 produto(s), interrompido pela conexão; "
                                 "a próxima execução termina")
                      .arg(done.products));
    else if (done.products == 0)
        host.tell(QStringLiteral("Campos vazios dos produtos: nenhum"));
    else
        host.tell(QStringLiteral("Campos vazios dos produtos zerados: %1 produto(s)").arg(done.products));
}

void todosBancos(JobHost& host)
{
    AllDatabasesPass(host.context(), host.databases()).run();
}

void suporte(JobHost& host)
{
    SupportFiles& files = host.supportFiles();
    // With downloads off, nothing is fetched or listed; only the line naming the empty [Download]
    // Endereco setting is told.
    if (!files.downloadsEnabled()) {
        host.tell(QStringLiteral("Arquivos de suporte não conferidos: [Download] Endereco vazio"));
        return;
    }
    files.fetchMissing();
    // Read again after fetchMissing, so the line lists only what the download attempt left
    // missing.
    const QStringList missing = files.missing();
    host.tell(missing.isEmpty() ? QStringLiteral("Arquivos de suporte: todos presentes")
                                : QStringLiteral("Arquivos de suporte ainda faltando: ") +
                                      missing.join(QStringLiteral(", ")));
}

void vigia(JobHost& host)
{
    // The path only goes into the message; watch() alone decides which of the three outcomes is
    // told.
    const QString monitor = host.context().paths.programsFile(QStringLiteral("Vigilonte.exe"));
    switch (host.supportFiles().watch()) {
    case SupportFiles::Monitor::Running:
        host.tell(QStringLiteral("Monitor já em execução: ") + monitor);
        break;
    case SupportFiles::Monitor::Started:
        host.tell(QStringLiteral("Monitor iniciado: ") + monitor);
        break;
    case SupportFiles::Monitor::Missing:
        host.tell(QStringLiteral("Monitor não iniciado: ") + monitor + QStringLiteral(" não existe"));
        break;
    }
}

void backup(JobHost& host)
{
    host.backupState().passName = catalogueJob(JobId::Backup).name;
    // Counts the dump list before the cycle so mid(before) passes only what this cycle appended.
    // For example, 5 entries before and 8 after gives the 3 new ones.
    const qsizetype before = host.backupState().memArquivo.size();
    runBackupCycle(host.context(), host.backupState(), host.backupGauge(), host.backupAlerts(),
                   host.schedule().diasBkp());
    copyAfterBackup(host.context(), host.schedule().iniPath(), host.backupState().memArquivo.mid(before),
                    host.backupState().beforeShutdown);
}

void email(JobHost& host)
{
    host.tell(passSummary(host.mailQueue().sendPending(host.context(), host.queueSender())));
}

void disco(JobHost& host)
{
    EspacoEmDisco(host.context(), host.alertSender(), host.memo2(), watchedDisks(host.context().paths));
}

void verificar(JobHost& host)
{
    JobContext& ctx = host.context();
    // No pass may write or remove the backups while they are checked.
    const std::chrono::milliseconds wait = host.backupState().lockWait;
    // Waits up to lockWait for the backup folder. Without the lock it throws at once, and the
    // Error names the reason backupFolderBusy gives.
    const BackupLock::Attempt hold = waitForBackupFolder(ctx, catalogueJob(JobId::Verificar).name, wait);
    if (!hold.lock)
        throw Error(QStringLiteral("Verificação não realizada: ") + backupFolderBusy(hold, wait));
    // The settings file is read anew on every run, so changed database lists take effect without a
    // restart.
    IniFile ini(host.schedule().iniPath());
    ini.load();
    const VerifySettings settings = VerifySettings::read(ini);
    BackupVerification verification(ctx, host.alertSender(), host.memo2());
    QStringList failed;
    // Every database is checked before anything is thrown; the unrestorable ones are only
    // collected here.
    for (const VerifyOutcome& outcome : verification.run(settings.databases, host.schedule().horasBkp())) {
        if (!outcome.restorable())
            failed.append(outcome.database);
    }
    // Once a week the off-site copies too, with the same settings.
    if (offsiteVerifyDue(ctx, host.schedule().iniPath())) {
        // Only Error is caught: an off-site failure is logged at Error priority and recorded, but
        // does not decide the job's result.
        try {
            verifyOffsite(ctx, host.schedule().iniPath(), host.alertSender(), host.memo2(),
                          settings.databases, host.schedule().horasBkp());
        } catch (const Error& error) {
            ctx.log.append(error.message(), ActivityLog::Priority::Error);
            ctx.reporter.record(error.message());
        }
    }
    // Thrown last, so the off-site check still runs when a local backup was found unrestorable.
    if (!failed.isEmpty())
        throw Error(QStringLiteral("Backup não restaurável: ") + failed.join(QStringLiteral(", ")));
}

void verificarRemoto(JobHost& host)
{
    // Unlike verificar, this takes no backup-folder lock and runs the off-site check on every
    // call, not only when offsiteVerifyDue says so.
    IniFile ini(host.schedule().iniPath());
    ini.load();
    verifyOffsite(host.context(), host.schedule().iniPath(), host.alertSender(), host.memo2(),
                  VerifySettings::read(ini).databases, host.schedule().horasBkp());
}

void idade(JobHost& host)
{
    JobContext& ctx = host.context();
    BackupAgeAlarm alarm(ctx, host.alertSender(), host.memo2());
    // A machine the alarm does not apply to gets a log line and a normal return, not a failure.
    if (!alarm.applies()) {
        ctx.log.append(QStringLiteral("Idade dos backups não conferida: o servidor ") +
                       ctx.settings.connection.server +
                       QStringLiteral(" não é este computador e os backups não são feitos aqui"));
        return;
    }
    // Any late database fails the job; otherwise the all-clear is told.
    const QStringList late = alarm.check(host.schedule().horasBkp());
    if (!late.isEmpty())
        throw Error(QStringLiteral("Backup atrasado: ") + late.join(QStringLiteral(", ")));
    host.tell(QStringLiteral("Idade dos backups conferida: nenhum banco com backup atrasado"));
}

void desligar(JobHost& host)
{
    // Its entry has inCommand false, so only the agent starts this job.
    host.shutdown().shutDown();
}

void remotoLimpeza(JobHost& host)
{
    forgetOffsite(host.context(), host.schedule().iniPath(), host.alertSender(), host.memo2());
}

void remotoConferencia(JobHost& host)
{
    checkOffsite(host.context(), host.schedule().iniPath(), host.alertSender(), host.memo2());
}

// Listing order is this array's, not JobId's; VerificarRemoto comes before RemotoLimpeza here.
// Only verificar and remoto-verifica set apart; conectar, disco and remoto-verifica have inAgent
// false.
const CatalogueJob catalogue[] = {
    {JobId::Conectar, QStringLiteral("conectar"),
     QStringLiteral("conecta e mostra o servidor e o banco em uso"), JobTiming::ByHand, false, false, true,
     conectar},
    {JobId::Estoque, QStringLiteral("estoque"),
     QStringLiteral("recalcula estoque, quota e estoque das filiais (botão ESTOQUE)"), JobTiming::Period,
     false, true, true, estoque},
    {JobId::Estatisticas, QStringLiteral("estatisticas"),
     QStringLiteral("recalcula a quota de estoque (botão ESTATÍSTICAS)"), JobTiming::ByHand, false, true,
     true, estatisticas},
    {JobId::Filiais, QStringLiteral("filiais"),
     QStringLiteral("recalcula o estoque das filiais (botão ESTOQ. FILIAIS)"), JobTiming::Daily, false, true,
     true, filiais},
    {JobId::CorrigeCampos, QStringLiteral("corrige-campos"),
     QStringLiteral("zera os campos numéricos vazios dos produtos"), JobTiming::AfterBackup, true, true, true,
     corrigeCampos},
    {JobId::TodosBancos, QStringLiteral("todos-bancos"),
     QStringLiteral("corrige os dados e copia as pastas de cada banco (TODOS OS BANCOS BKP)"),
     JobTiming::ByHand, false, true, true, todosBancos},
    {JobId::Suporte, QStringLiteral("suporte"), QStringLiteral("baixa os arquivos de suporte que faltam"),
     JobTiming::Period, false, true, true, suporte},
    {JobId::Vigia, QStringLiteral("vigia"),
     QStringLiteral("baixa o Salvanir.exe da pasta do programa e inicia o monitor"), JobTiming::Period, false,
     true, true, vigia},
    {JobId::Backup, QStringLiteral("backup"), QStringLiteral("faz o ciclo de backup, como o botão Backup"),
     JobTiming::Period, true, true, true, backup},
    {JobId::Email, QStringLiteral("email"),
     QStringLiteral("envia os e-mails pendentes de cademail (uma passada)"), JobTiming::Period, false, true,
     true, email},
    {JobId::Disco, QStringLiteral("disco"),
     QStringLiteral("confere o espaço em disco e envia o alerta se preciso"), JobTiming::ByHand, false, false,
     true, disco},
    {JobId::Verificar, QStringLiteral("verificar"),
     QStringLiteral("restaura o backup mais novo de cada banco num servidor descartável e o confere"),
     JobTiming::Daily, false, true, true, verificar, true},
    {JobId::Idade, QStringLiteral("idade"),
     QStringLiteral("alerta os bancos cujo backup completo mais novo está velho demais"), JobTiming::Period,
     true, true, true, idade},
    {JobId::Desligar, QStringLiteral("desligar"),
     QStringLiteral("faz o último backup e desliga o servidor (só no agente)"), JobTiming::Daily, false, true,
     false, desligar},
    {JobId::VerificarRemoto, QStringLiteral("remoto-verifica"),
     QStringLiteral("restaura a cópia externa mais nova de cada banco num servidor descartável "
                    "(verificar --remoto)"),
     JobTiming::ByHand, false, false, true, verificarRemoto, true},
    {JobId::RemotoLimpeza, QStringLiteral("remoto-limpeza"),
     QStringLiteral("apaga as cópias externas velhas (restic forget --prune, uma vez por dia)"),
     JobTiming::Daily, true, true, true, remotoLimpeza},
    {JobId::RemotoConferencia, QStringLiteral("remoto-confere"),
     QStringLiteral("confere o repositório das cópias externas (restic check, uma vez por semana)"),
     JobTiming::Daily, true, true, true, remotoConferencia},
};

} // namespace

std::span<const CatalogueJob> jobCatalogue()
{
    return catalogue;
}

const CatalogueJob& catalogueJob(JobId id)
{
    // Linear search over the 17 entries, one per JobId value; the assertion checks a match only in
    // debug builds.
    const auto it = std::find_if(std::begin(catalogue), std::end(catalogue),
                                 [id](const CatalogueJob& job) { return job.id == id; });
    Q_ASSERT(it != std::end(catalogue));
    return *it;
}

const CatalogueJob* findJob(const QString& name)
{
    // Exact, case-sensitive match on the sentinoractl name, so "Backup" or "verificar-remoto"
    // finds nothing and nullptr is returned.
    const auto it = std::find_if(std::begin(catalogue), std::end(catalogue),
                                 [&name](const CatalogueJob& job) { return job.name == name; });
    return it == std::end(catalogue) ? nullptr : it;
}

} // namespace sentinora
