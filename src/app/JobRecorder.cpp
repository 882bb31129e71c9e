/*
 * Records every run of the agent's jobs in the state file and the operational log. The constructor
 * wraps each job bound in the JobTable at that moment, and counts the activity log's error lines
 * against the innermost run under way. A wrapped run pushes a Run, records its start, runs the
 * job, then pops the Run into finished and rethrows any error. Runs in other processes come
 * through started and ended instead, their start times kept in m_outside.
 */
#include "JobRecorder.h"

#include "JobScheduler.h"
#include "OperationalLog.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/JobStateFile.h"
#include "jobs/JobCatalogue.h"

#include <exception>

namespace sentinora {

// Below a minute one decimal with a comma: 12345 ms gives "12,3 s". Under an hour, 245000 ms gives
// "4 min 05 s"; above, 3720000 ms gives "1 h 02 min".
QString durationText(qint64 ms)
{
    if (ms < 60000)
        return QStringLiteral("%1 s").arg(QString::number(double(ms) / 1000.0, 'f', 1).replace(u'.', u','));
    const qint64 seconds = ms / 1000;
    if (seconds < 3600)
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'));
}

JobRecorder::JobRecorder(JobTable& jobs, JobStateFile& state, OperationalLog& ops, const Clock& clock,
                         ActivityLog& log)
    : m_state(state), m_ops(ops), m_clock(clock)
{
    // The destructor disconnects this so that later log lines do not reach a destroyed recorder.
    m_counting = QObject::connect(
        &log, &ActivityLog::lineAppended, &log,
        [this](const QString& line, ActivityLog::Priority priority) { countLine(line, priority); });
    // Only jobs already bound are wrapped; a job bound later runs unrecorded.
    jobs.wrapAll(
        [this](JobId id, JobTable::Job job) { return recorded(catalogueJob(id).name, std::move(job)); });
}

void JobRecorder::started(JobId id)
{
    const QString& name = catalogueJob(id).name;
    const QDateTime start = m_clock.now();
    // A second start for the same id replaces the first start time.
    m_outside[id] = start;
    try {
        m_state.recordStart(name, start);
    } catch (const Error& error) {
        unwritten(name, error);
    }
}

void JobRecorder::follow(JobScheduler& scheduler)
{
    QObject::connect(&scheduler, &JobScheduler::outsideStarted, &scheduler,
                     [this](JobId id) { started(id); });
    QObject::connect(
        &scheduler, &JobScheduler::outsideEnded, &scheduler,
        [this](JobId id, bool succeeded, const QString& message) { ended(id, succeeded, message); });
}

void JobRecorder::ended(JobId id, bool succeeded, const QString& message)
{
    const auto it = m_outside.find(id);
    // An end with no known start is timed from now, so its duration is about zero.
    const QDateTime start = it == m_outside.end() ? m_clock.now() : it->second;
    if (it != m_outside.end())
        m_outside.erase(it);
    // An outside run has no error lines counted, hence an empty Run.
    finished(catalogueJob(id).name, start, succeeded, message, Run{});
}

JobRecorder::~JobRecorder()
{
    QObject::disconnect(m_counting);
}

JobTable::Job JobRecorder::recorded(const QString& name, JobTable::Job job)
{
    return [this, name, job = std::move(job)] {
        const QDateTime start = m_clock.now();
        Run run;
        try {
            m_state.recordStart(name, start);
        } catch (const Error& error) {
            // Remembered so that finished does not warn a second time for the same run.
            run.stateUnwritten = true;
            unwritten(name, error);
        }
        // Pushed before the job runs, so the job's error lines, and those of jobs nested in it,
        // count from here.
        m_runs.append(run);
        try {
            job();
        } catch (const Error& error) {
            // The Run is taken off before the rethrow, so the run stack stays matched.
            finished(name, start, false, error.message(), m_runs.takeLast());
            throw;
        } catch (const std::exception& error) {
            finished(name, start, false, errorText(error), m_runs.takeLast());
            throw;
        }
        finished(name, start, true, {}, m_runs.takeLast());
    };
}

void JobRecorder::countLine(const QString& line, ActivityLog::Priority priority)
{
    // Error lines written outside any run are not counted.
    if (priority != ActivityLog::Priority::Error || m_runs.isEmpty())
        return;
    Run& run = m_runs.last();
    // The post-increment test keeps only the first error line as the example.
    if (run.failures++ == 0)
        run.firstFailure = line;
}

void JobRecorder::finished(const QString& name, const QDateTime& start, bool succeeded,
                           const QString& message, const Run& run)
{
    const QDateTime end = m_clock.now();
    const QString duration = durationText(start.msecsTo(end));
    QString recorded = message;
    // A thrown error wins; otherwise error lines turn a completed run into an error line giving
    // their count.
    if (!succeeded) {
        m_ops.error(QStringLiteral("Tarefa %1: falhou após %2: %3").arg(name, duration, message));
    } else if (run.failures > 0) {
        // For example three error lines give "3 falha(s); a primeira: " followed by the first
        // line.
        recorded = QStringLiteral("%1 falha(s); a primeira: %2").arg(run.failures).arg(run.firstFailure);
        m_ops.error(QStringLiteral("Tarefa %1: terminou com %2 após %3").arg(name, recorded, duration));
    } else {
        m_ops.info(QStringLiteral("Tarefa %1: concluída em %2").arg(name, duration));
    }
    try {
        m_state.recordEnd(name, start, end, succeeded, recorded, run.failures);
    } catch (const Error& error) {
        // The start already said so: one line per run.
        if (!run.stateUnwritten)
            unwritten(name, error);
    }
}

// One warning line naming the job and the state file's error.
void JobRecorder::unwritten(const QString& name, const Error& error)
{
    m_ops.warning(QStringLiteral("Tarefa %1: estado não gravado (%2); fica em memória até a próxima gravação")
                      .arg(name, error.message()));
}

} // namespace sentinora
