#pragma once

#include "JobTable.h"
#include "core/ActivityLog.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <map>

namespace sentinora {

class Clock;
class Error;
class JobScheduler;
class JobStateFile;
class OperationalLog;
class RegionalFormats;

// Wraps the agent's jobs so that every run of a job leaves
// its start, end and outcome in the state file, and an operational line with
// its name, outcome and duration. The job's own errors still reach whoever
// started it; a state file that cannot be written only costs one warning
// line per run, and the record waits in memory for the next write.
// A job that went on from failures (the error lines it wrote to the
// activity log: a mail refused, a file not downloaded) is recorded as failed
// with their count. A job run nested inside another's breath counts its
// own lines only. A job that runs in a process of its own (the test
// restore) is recorded from its start and end.
class JobRecorder
{
public:
    JobRecorder(JobTable& jobs, JobStateFile& state, OperationalLog& ops, const Clock& clock,
                ActivityLog& log);
    ~JobRecorder();
    JobRecorder(const JobRecorder&) = delete;
    JobRecorder& operator=(const JobRecorder&) = delete;

    // A run of `id` outside this process began, or ended with `succeeded`
    // (`message` says why not).
    void started(JobId id);
    void ended(JobId id, bool succeeded, const QString& message);
    // Records the runs `scheduler` starts in processes of their own.
    void follow(JobScheduler& scheduler);

private:
    struct Run
    {
        int failures = 0;
        QString firstFailure;
        bool stateUnwritten = false; // its start is not in the file
    };

    JobTable::Job recorded(const QString& name, JobTable::Job job);
    void unwritten(const QString& name, const Error& error);
    void countLine(const QString& line, ActivityLog::Priority priority);
    void finished(const QString& name, const QDateTime& start, bool succeeded, const QString& message,
                  const Run& run);

    JobStateFile& m_state;
    OperationalLog& m_ops;
    const Clock& m_clock;
    QList<Run> m_runs;                    // the jobs under way, innermost last
    std::map<JobId, QDateTime> m_outside; // runs in other processes, by start
    QMetaObject::Connection m_counting;
};

// "12,3 s", "4 min 05 s", "1 h 02 min": the length of a run for people.
QString durationText(qint64 ms);

} // namespace sentinora
