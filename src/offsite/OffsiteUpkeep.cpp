/*
 * Runs restic's forget --prune and check against the repository and sends both outcomes through
 * finish(), which records them in the state file's off-site section. On success it stores the
 * step's time, ok and last good time, together with the repository's own time. On failure it
 * records the failure through OffsiteCopy, mails an alert unless one was already sent today, and
 * throws Error. due() reads the same records to decide whether a step runs today.
 */
#include "OffsiteUpkeep.h"

#include "OffsiteCopy.h"
#include "Restic.h"
#include "config/Paths.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/JobContext.h"
#include "core/StateSection.h"
#include "verify/BackupProblemMail.h"

#include <QJsonObject>

namespace sentinora {

const QString OffsiteUpkeep::forgetStep = QStringLiteral("limpeza");
const QString OffsiteUpkeep::checkStep = QStringLiteral("conferencia");
const QString OffsiteUpkeep::verifyStep = QStringLiteral("verificacao");

OffsiteUpkeep::OffsiteUpkeep(JobContext& ctx, const Restic& restic, MailSender& sender, AlertMemo& memo2)
    : m_ctx(ctx), m_restic(restic), m_sender(sender), m_memo2(memo2)
{
}

bool OffsiteUpkeep::due(const QString& stateFile, const QString& step, const QDateTime& now)
{
    // Before the first copy the repository may not even exist: nothing to
    // clean up or check, and no alert for it.
    if (OffsiteCopy::newestCopies(stateFile).isEmpty())
        return false;
    const QJsonObject last = readStateSection(stateFile, OffsiteCopy::stateSection).value(step).toObject();
    const QDateTime time = QDateTime::fromString(last.value(u"hora").toString(), Qt::ISODate);
    // A step that already ran today, whether good or bad, is not run again the same day.
    if (time.isValid() && time.date() == now.date())
        return false;
    // The clean-up needs only that it has not run today.
    if (step == forgetStep)
        return true;
    const QDateTime good = QDateTime::fromString(last.value(u"ultimaBoa").toString(), Qt::ISODate);
    // Other steps wait a week from the last good run: a good run on the 1st at 03:00 makes them
    // due from the 8th at 03:00. A missing good time, or one later than now, makes them due at
    // once.
    return !good.isValid() || good.addDays(7) <= now || good > now;
}

void OffsiteUpkeep::finish(const QString& step, bool ok, const QString& reason, bool unopened)
{
    const QDateTime now = m_ctx.clock.now();
    if (ok) {
        m_ctx.log.append(QStringLiteral("Cópia externa (") + step + QStringLiteral("): concluída"));
        try {
            updateStateSection(m_ctx.paths.stateFile(), OffsiteCopy::stateSection, [&](QJsonObject& section) {
                const QString time = now.toString(Qt::ISODate);
                section.insert(step, QJsonObject{{QStringLiteral("hora"), time},
                                                 {QStringLiteral("ok"), true},
                                                 {QStringLiteral("ultimaBoa"), time}});
                // Success also stamps the repository member as reached and good at the same time.
                section.insert(OffsiteCopy::repositoryMember,
                               QJsonObject{{QStringLiteral("hora"), time}, {QStringLiteral("ok"), true}});
            });
        } catch (const Error& error) {
            // A failed state write is only a warning; the step itself succeeded.
            m_ctx.log.append(error.message(), ActivityLog::Priority::Warning);
        }
        return;
    }
    OffsiteCopy::recordFailure(m_ctx, step, reason, unopened);
    // One alert a day, whichever step failed.
    const QString today = now.date().toString(Qt::ISODate);
    const QJsonObject section = readStateSection(m_ctx.paths.stateFile(), OffsiteCopy::stateSection);
    // The date is stored only when sendBackupProblem returns true, so when an alert does not go
    // out, the next failing step tries again.
    if (section.value(u"alerta").toString() != today) {
        const QStringList lines{QStringLiteral("A cópia externa dos backups (") +
                                    OffsiteCopy::shown(m_restic.settings().repository) +
                                    QStringLiteral(") falhou na etapa ") + step + u'.',
                                QStringLiteral("- ") + reason};
        if (sendBackupProblem(m_ctx, m_sender, m_memo2, QStringLiteral("cópia externa"), lines)) {
            try {
                updateStateSection(m_ctx.paths.stateFile(), OffsiteCopy::stateSection,
                                   [&](QJsonObject& s) { s.insert(QStringLiteral("alerta"), today); });
            } catch (const Error& error) {
                m_ctx.log.append(error.message(), ActivityLog::Priority::Warning);
            }
        }
    }
    // The one line that says it: the job's failure.
    throw Error(QStringLiteral("Cópia externa (") + step + QStringLiteral(") falhou: ") + reason);
}

void OffsiteUpkeep::forget()
{
    // A configuration problem ends the step as failed without starting restic.
    if (const QString problem = m_restic.problem(); !problem.isEmpty())
        return finish(forgetStep, false, problem);
    const RemoteSettings& s = m_restic.settings();
    // Each pass's files have names of their own: grouped by path, no
    // snapshot would ever have an older one to give way to.
    const ResticRun run = m_restic.run(
        {QStringLiteral("forget"), QStringLiteral("--prune"), QStringLiteral("--tag"),
         QStringLiteral("sentinora"), QStringLiteral("--group-by"), QStringLiteral("host"),
         QStringLiteral("--keep-daily"), QString::number(s.daily), QStringLiteral("--keep-weekly"),
         QString::number(s.weekly), QStringLiteral("--keep-monthly"), QString::number(s.monthly)},
        &m_ctx.yield);
    // The reason is computed even on success, where finish ignores it.
    finish(forgetStep, run.ok(), run.failure(s.limitMs), run.cannotOpen());
}

void OffsiteUpkeep::check()
{
    if (const QString problem = m_restic.problem(); !problem.isEmpty())
        return finish(checkStep, false, problem);
    // checkShare holds either a Verificar value that passed the settings pattern or the struct's
    // default.
    const ResticRun run = m_restic.run(
        {QStringLiteral("check"), QStringLiteral("--read-data-subset=") + m_restic.settings().checkShare},
        &m_ctx.yield);
    finish(checkStep, run.ok(), run.failure(m_restic.settings().limitMs), run.cannotOpen());
}

} // namespace sentinora
