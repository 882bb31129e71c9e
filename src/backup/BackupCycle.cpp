#include "BackupCycle.h"

#include "BackupAlerts.h"
#include "BackupFiles.h"
#include "BackupLock.h"
#include "BackupState.h"
#include "DumpPass.h"
#include "Retention.h"
#include "config/Paths.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/JobContext.h"
#include "core/JobServices.h"
#include "core/RegionalFormats.h"
#include "db/Connection.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace sentinora {
namespace {

QString backupManagerFile(const Paths& paths)
{
    return paths.fromWindows(QStringLiteral("C:\\Corvale\\Salvanir.exe"));
}

} // namespace

void deleteBrokenBackupManager(const Paths& paths)
{
    // A download that broke off leaves a stub; the support-file check
    // fetches the program again once it is gone.
    const QFileInfo file(backupManagerFile(paths));
    if (file.exists() && file.size() < 10)
        QFile::remove(file.absoluteFilePath());
}

void deleteEarlierScripts(JobContext& ctx, const BackupState& state, qsizetype earlierPasses)
{
    // A pass never removes its own scripts, even one that crossed midnight:
    // they are the newest backup, and the off-site copy that follows the
    // pass reads them.
    const QStringList earlier = earlierPasses < 0 ? state.memArquivo : state.memArquivo.first(earlierPasses);
    for (const QString& path : earlier) {
        try {
            if (!QFileInfo::exists(path) || ObterDatasArquivo(path).date() == ctx.clock.now().date())
                continue;
            // Without a good archive the script is the only copy of that
            // backup: only the age limit of the backup folder removes it.
            if (!state.archiver().archived(path))
                continue;
            ctx.log.append(QStringLiteral("Apagar arquivo ") + path);
            QFile::remove(path);
        } catch (const Error& error) {
            const QString line = QStringLiteral("Erro ao apagar: ") + error.message().toUpper() + u' ' +
                                 ctx.formats.dateTime(ctx.clock.now());
            ctx.log.appendFailure(line);
            ctx.reporter.record(line);
        }
    }
}

void checkBackupAge(JobContext& ctx, BackupAlerts& alerts)
{
    ResultSet rows;
    try {
        rows = ctx.db.query({QStringLiteral("SELECT DATEDIFF(CURRENT_DATE,ultbackup) dias "),
                             QStringLiteral(" FROM cadparametos"), QStringLiteral(" limit 1")});
    } catch (const Error& error) {
        // A main database without the parameters table: the age alert
        // cannot be judged, the disk check and the retention still run.
        const QString line = QStringLiteral("Data do último backup não lida: ") + error.message();
        ctx.log.appendFailure(line);
        ctx.reporter.record(line);
        return;
    }
    try {
        // A NULL date, or no row, reads as 0 days.
        const int dias = rows.isEmpty() ? 0 : rows.value(0, QStringLiteral("dias")).toInt();
        if (dias > 3)
            alerts.EnviaEmailFaltaArquivo();
    } catch (const std::exception&) {
        // The alert is tried again at the next cycle.
    }
}

void deleteOldBackupFiles(JobContext& ctx, int spDias)
{
    // The folder the dumps are written into, wherever bkp.txt moved it: the
    // old backups there are the ones that fill the disk.
    QString folder;
    try {
        folder = backupFolder(ctx.paths);
    } catch (const Error& error) {
        ctx.log.appendFailure(error.message());
        ctx.reporter.record(error.message());
    }
    if (!folder.isEmpty() && ApagarArquivosAntigos(folder, spDias, ctx.clock.now()))
        ctx.log.append(QStringLiteral("Arquivos antigos apagados: ") + ctx.formats.dateTime(ctx.clock.now()));
    else
        ctx.log.append(QStringLiteral("Nenhum Arquivo antigo apagado: ") +
                       ctx.formats.dateTime(ctx.clock.now()));
}

BackupLock::Attempt waitForBackupFolder(JobContext& ctx, const QString& job, std::chrono::milliseconds wait)
{
    const QString path = BackupLock::pathFor(backupFolder(ctx.paths));
    BackupLock::Attempt attempt = BackupLock::take(path, job, {}, &ctx.yield, ctx.clock.now());
    // A pass of this process is never waited for: it cannot end meanwhile.
    if (attempt.lock || attempt.holder.pid == QCoreApplication::applicationPid() || wait.count() <= 0)
        return attempt;
    const BackupLock::Holder other = attempt.holder;
    ctx.log.append(QStringLiteral("Aguardando a pasta de backups, em uso (") + other.describe() + u')');
    attempt = BackupLock::take(path, job, wait, &ctx.yield, ctx.clock.now());
    attempt.waited = true;
    if (attempt.lock) {
        attempt.holder = other;
        ctx.log.append(QStringLiteral("Pasta de backups liberada: ") + ctx.formats.dateTime(ctx.clock.now()));
    }
    return attempt;
}

QString backupFolderBusy(const BackupLock::Attempt& attempt, std::chrono::milliseconds wait)
{
    return QStringLiteral("a pasta de backups está em uso (") + attempt.holder.describe() + u')' +
           (attempt.waited ? QStringLiteral(" há mais de %1 min").arg(wait.count() / 60000) : QString());
}

bool takeBackupFolder(JobContext& ctx, BackupState& state)
{
    // The archivers of this process's previous cycle may still hold it.
    if (std::shared_ptr<BackupLock> held = state.archiverLock.lock()) {
        state.folderLock = std::move(held);
        return true;
    }
    BackupLock::Attempt attempt = waitForBackupFolder(ctx, state.passName, state.lockWait);
    if (!attempt.lock) {
        const QString line =
            QStringLiteral("Backup não realizado: ") + backupFolderBusy(attempt, state.lockWait);
        ctx.log.appendFailure(line);
        ctx.reporter.record(line);
        return false;
    }
    if (attempt.waited)
        state.otherPassSince = attempt.holder.since;
    state.folderLock = std::move(attempt.lock);
    state.archiverLock = state.folderLock;
    return true;
}

void runBackupCycle(JobContext& ctx, BackupState& state, Progress& pb, BackupAlerts& alerts, int spDias)
{
    try {
        if (!takeBackupFolder(ctx, state))
            return;
    } catch (const Error& error) {
        ctx.log.appendFailure(error.message());
        ctx.reporter.record(error.message());
        return;
    }
    // Let go when the cycle ends, however it ends; archivers it started
    // keep their share until they end.
    struct LetGo
    {
        BackupState& state;
        ~LetGo()
        {
            state.folderLock.reset();
            state.otherPassSince = {};
        }
    } letGo{state};

    deleteBrokenBackupManager(ctx.paths);
    const qsizetype earlierPasses = state.memArquivo.size();
    try {
        FazerBackupBancos(ctx, state, pb);
    } catch (const std::exception& failure) {
        // Only a failed dump condemns the backup manager; a server that
        // cannot be reached or a missing dump tool is no fault of its.
        if (dynamic_cast<const DumpError*>(&failure))
            QFile::remove(backupManagerFile(ctx.paths));
        const QString message = errorText(failure);
        ctx.log.appendFailure(message);
        ctx.reporter.record(message);
    }
    deleteEarlierScripts(ctx, state, earlierPasses);
    checkBackupAge(ctx, alerts);
    alerts.EspacoEmDisco();
    deleteOldBackupFiles(ctx, spDias);
}

} // namespace sentinora
