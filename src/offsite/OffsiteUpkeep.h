#pragma once

#include <QDateTime>
#include <QString>

namespace sentinora {

class AlertMemo;
class MailSender;
class Restic;
struct JobContext;

// The repository's upkeep: once a day `restic forget --prune` with the keep
// rules of [Remoto], once a week `restic check` reading [Remoto] Verificar
// of the data. A failure is recorded in the state file and sent as the
// backup-problem alert, at most once a day; the step throws Error then, so
// that its job ends as failed and says why once.
class OffsiteUpkeep
{
public:
    OffsiteUpkeep(JobContext& ctx, const Restic& restic, MailSender& sender, AlertMemo& memo2);

    void forget();
    void check();

    // The state file's names of the two steps.
    static const QString forgetStep;
    static const QString checkStep;
    static const QString verifyStep; // the test restore of the copies (weekly)
    // Whether the agent runs the step now: the clean-up when it has not
    // run today, the check when its last good run is a week old and it
    // has not run today; the test restore of the copies as the check.
    static bool due(const QString& stateFile, const QString& step, const QDateTime& now);

private:
    void finish(const QString& step, bool ok, const QString& reason, bool unopened = false);

    JobContext& m_ctx;
    const Restic& m_restic;
    MailSender& m_sender;
    AlertMemo& m_memo2;
};

} // namespace sentinora
