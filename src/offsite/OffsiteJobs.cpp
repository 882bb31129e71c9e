/*
 * Entry points the job catalogue calls for the off-site copy. Each reads [Remoto] afresh from the
 * settings file, builds a Restic whose cache sits beside the state file, and hands off to
 * OffsiteCopy, OffsiteUpkeep, or OffsiteRestore with BackupVerification. The clean-up and the
 * check share one helper, which calls an OffsiteUpkeep member through a pointer. The copy after a
 * backup returns quietly when copies are off. The remote verification first probes the repository,
 * then restores each database's newest copy into one held temp folder, runs the local test restore
 * over that folder, and records the verify step's time and outcome in the state file's off-site
 * section.
 */
#include "OffsiteJobs.h"

#include "OffsiteCopy.h"
#include "OffsiteRestore.h"
#include "OffsiteUpkeep.h"
#include "RemoteSettings.h"
#include "Restic.h"
#include "backup/BackupFiles.h"
#include "backup/HeldFolder.h"
#include "config/Paths.h"
#include "core/ActivityLog.h"
#include "core/JobServices.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/JobContext.h"
#include "core/StateSection.h"
#include "verify/BackupVerification.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <algorithm>

namespace sentinora {
namespace {

// The off-site jobs run by hand with the copies off: nothing was checked or
// cleaned, which is not a success (the agent runs them only with the copies
// on).
bool switchedOff(JobContext& ctx, const RemoteSettings& settings)
{
    // The logged line reuses offsiteStartupLine, so the reason given matches what the start-up
    // report says about [Remoto].
    if (settings.enabled())
        return false;
    const QString line = offsiteStartupLine(settings) + QStringLiteral("; nada feito");
    // The line is written as a failure and also handed to the reporter, so a hand-run job with
    // copies off does not read as done; callers return at once when this gives true.
    ctx.log.appendFailure(line);
    ctx.reporter.record(line);
    return true;
}

} // namespace

Restic offsiteRestic(const Paths& paths, const RemoteSettings& settings)
{
    // The cache is the restic-cache folder in the state file's directory: a state file at
    // C:/x/state.json gives C:/x/restic-cache.
    return Restic(settings,
                  QFileInfo(paths.stateFile()).absoluteDir().filePath(QStringLiteral("restic-cache")));
}

QString offsiteStartupLine(const RemoteSettings& settings)
{
    // Desligado is tested before the repository, so a file that names a repository but is switched
    // off reports the switch, not an empty repository.
    if (settings.switchedOff)
        return QStringLiteral("Cópia externa desligada: [Remoto] Desligado=sim");
    if (!settings.enabled())
        return QStringLiteral("Cópia externa desligada: [Remoto] Repositorio vazio");
    return QStringLiteral("Cópia externa: ") + OffsiteCopy::shown(settings.repository);
}

void copyAfterBackup(JobContext& ctx, const QString& iniPath, const QStringList& scripts, bool beforeShutdown)
{
    RemoteSettings settings = RemoteSettings::readFile(iniPath);
    // With no scripts written by the pass there is nothing to copy, so restic is not started at
    // all.
    if (!settings.enabled() || scripts.isEmpty())
        return;
    if (beforeShutdown)
        settings.limitMs = std::min(settings.limitMs, shutdownLimitMs);
    const Restic restic = offsiteRestic(ctx.paths, settings);
    OffsiteCopy(ctx, restic).copy(scripts);
}

namespace {

// One upkeep step of the repository named in the settings, unless copies are off.
void upkeep(JobContext& ctx, const QString& iniPath, MailSender& sender, AlertMemo& memo2,
            void (OffsiteUpkeep::*step)())
{
    const RemoteSettings settings = RemoteSettings::readFile(iniPath);
    if (switchedOff(ctx, settings))
        return;
    const Restic restic = offsiteRestic(ctx.paths, settings);
    // The member pointer lets forget and check share the settings read, the switched-off test and
    // the Restic setup; the chosen step throws Error through OffsiteUpkeep::finish when it fails.
    OffsiteUpkeep keeper(ctx, restic, sender, memo2);
    (keeper.*step)();
}

} // namespace

void forgetOffsite(JobContext& ctx, const QString& iniPath, MailSender& sender, AlertMemo& memo2)
{
    upkeep(ctx, iniPath, sender, memo2, &OffsiteUpkeep::forget);
}

void checkOffsite(JobContext& ctx, const QString& iniPath, MailSender& sender, AlertMemo& memo2)
{
    upkeep(ctx, iniPath, sender, memo2, &OffsiteUpkeep::check);
}

bool offsiteVerifyDue(JobContext& ctx, const QString& iniPath)
{
    // Short-circuits: with no repository set the state file is not read. Otherwise the verify step
    // goes through the same weekly rule as the check.
    return RemoteSettings::readFile(iniPath).enabled() &&
           OffsiteUpkeep::due(ctx.paths.stateFile(), OffsiteUpkeep::verifyStep, ctx.clock.now());
}

void verifyOffsite(JobContext& ctx, const QString& iniPath, MailSender& sender, AlertMemo& memo2,
                   const QStringList& databases, int backupHours)
{
    const RemoteSettings settings = RemoteSettings::readFile(iniPath);
    if (switchedOff(ctx, settings))
        return;
    const Restic restic = offsiteRestic(ctx.paths, settings);
    const QString stateFile = ctx.paths.stateFile();
    // record stores hora and ok for the verify step, and ultimaBoa only on success, which is the
    // time due() counts the week from; a state-file write error is logged only as a warning, so it
    // never replaces the verification's own outcome.
    const auto record = [&](bool ok) {
        try {
            updateStateSection(stateFile, OffsiteCopy::stateSection, [&](QJsonObject& section) {
                QJsonObject step = section.value(OffsiteUpkeep::verifyStep).toObject();
                const QString now = ctx.clock.now().toString(Qt::ISODate);
                step.insert(QStringLiteral("hora"), now);
                step.insert(QStringLiteral("ok"), ok);
                if (ok)
                    step.insert(QStringLiteral("ultimaBoa"), now);
                section.insert(OffsiteUpkeep::verifyStep, step);
            });
        } catch (const Error& error) {
            ctx.log.append(error.message(), ActivityLog::Priority::Warning);
        }
    };
    // A configuration problem is still recorded as today's failed run before throwing, so due()
    // does not offer the step again the same day.
    if (const QString problem = restic.problem(); !problem.isEmpty()) {
        record(false);
        throw Error(problem);
    }
    // A repository that cannot be opened (none there, a wrong password) is
    // one failure with restic's reason, not a missing copy of each database.
    const ResticRun probe = restic.run(
        {QStringLiteral("--no-lock"), QStringLiteral("cat"), QStringLiteral("config")}, &ctx.yield);
    // A failed probe is recorded through OffsiteCopy::recordFailure rather than record, with
    // cannotOpen telling whether the repository itself would not open.
    if (!probe.ok()) {
        const QString reason = probe.failure(settings.limitMs);
        OffsiteCopy::recordFailure(ctx, OffsiteUpkeep::verifyStep, reason, probe.cannotOpen());
        throw Error(QStringLiteral("Cópia externa (") + OffsiteUpkeep::verifyStep +
                    QStringLiteral(") falhou: ") + reason);
    }
    OffsiteCopy::recordOpened(ctx);
    QStringList names = databases;
    // With no databases named, the keys of the newest copies in the state file stand for every
    // database copied so far.
    if (names.isEmpty())
        names = OffsiteCopy::newestCopies(stateFile).keys();
    // The server's accounts ("mysql") are copied too, but are no database
    // to test-restore.
    names.removeIf([](const QString& name) { return isExcludedDatabase(name); });
    // Sorted so that restores, log lines and verification run in the same order on each run.
    names.sort();
    // Folders a killed earlier run left are deleted before this run's own folder is made with the
    // same prefix.
    for (const QString& line : OffsiteRestore::removeAbandoned())
        ctx.log.append(line);
    HeldFolder held(QDir::tempPath(), OffsiteRestore::folderPrefix);
    if (!held.isValid())
        throw Error(held.errorString());
    OffsiteRestore restore(restic, &ctx.yield);
    // A database whose copy cannot be brought back is only logged; the loop goes on, so each
    // remaining database still gets its restore.
    for (const QString& name : std::as_const(names)) {
        try {
            const RestoredCopy copy = restore.restore(name, {}, held.path());
            ctx.log.append(QStringLiteral("Cópia externa do banco %1 trazida do snapshot %2")
                               .arg(name.toUpper(), copy.snapshot));
        } catch (const Error& error) {
            // The test restore then finds no backup of it and says so.
            ctx.log.append(error.message(), ActivityLog::Priority::Error);
        }
    }
    BackupVerification verification(ctx, sender, memo2);
    // The test restore reads from the held folder instead of the local backups and writes its
    // outcomes to a section of its own, apart from the local verification.
    verification.folder = held.path();
    verification.section = QStringLiteral("verificacaoRemota");
    QStringList failed;
    for (const VerifyOutcome& outcome : verification.run(names, backupHours)) {
        if (!outcome.restorable())
            failed.append(outcome.database);
    }
    // The run is good only when every database is restorable: with three names and one not
    // restorable, ok is false and the Error names that one.
    record(failed.isEmpty());
    if (!failed.isEmpty())
        throw Error(QStringLiteral("Cópia externa não restaurável: ") + failed.join(QStringLiteral(", ")));
}

} // namespace sentinora
