#pragma once

#include "JobEntryPoints.h"

#include <QDateTime>
#include <QString>

namespace sentinora {

class Clock;
class JobStateFile;
class OperationalLog;
class RegionalFormats;

// Wraps the controller's job entry points so that every run of a job leaves
// its start, end and outcome in the state file, and an operational line with
// its name, outcome and duration. The job's own errors still reach whoever
// started it; a state file that cannot be written only costs a warning line.
class JobRecorder
{
public:
    JobRecorder(JobEntryPoints& jobs, JobStateFile& state, OperationalLog& ops, const Clock& clock);

private:
    JobEntryPoints::Job recorded(const QString& name, JobEntryPoints::Job job);
    void finished(const QString& name, const QDateTime& start, bool succeeded, const QString& message);

    JobStateFile& m_state;
    OperationalLog& m_ops;
    const Clock& m_clock;
};

// "12,3 s", "4 min 05 s", "1 h 02 min": the length of a run for people.
QString durationText(qint64 ms);

} // namespace sentinora
