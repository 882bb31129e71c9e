#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>

namespace sentinora {

// What the agent last knew of one of its timer jobs.
struct JobRecord
{
    enum class Outcome { Running, Succeeded, Failed };

    QString name; // the job's name in sentinoractl ("backup", "email", ...)
    QDateTime start;
    QDateTime end; // invalid while the first run is under way
    Outcome outcome = Outcome::Running;
    QString message;        // the error of a failed run
    QDateTime lastSuccess;  // end of the last run that succeeded
    QDateTime failingSince; // start of the first failed run after the last success
    int consecutiveFailures = 0;
    int failedItems = 0; // failures the last run went on from (mails, files, databases)
    // Runs ended, and those of them that failed, since the record began
    // (counters: they only grow).
    qint64 runs = 0;
    qint64 failures = 0;

    static QString outcomeName(Outcome outcome);
};

// The small JSON file under the agent's root where it keeps each timer job's
// last start, end and outcome, for `sentinoractl estado` to read without the
// agent. Its top level is an object; "jobs" maps job names to their records.
// Other top-level members (per-database check outcomes, say) are kept as they
// are when the jobs are updated. Each update reads, changes and writes the
// file again atomically (temporary file and rename), readable by the owner
// and its group only, under a lock file with a time limit, so two programs
// never lose each other's updates. A record that cannot be written (a full disk) is kept in memory
// and written with the next update that can be.
class JobStateFile
{
public:
    explicit JobStateFile(QString path);

    const QString& path() const { return m_path; }

    // A run of `name` started / ended. A run that went on from
    // `failedItems` failures did not succeed either. Throw Error when the
    // file cannot be written (or the lock not taken within a few seconds);
    // the record then waits in memory for the next write.
    void recordStart(const QString& name, const QDateTime& start);
    void recordEnd(const QString& name, const QDateTime& start, const QDateTime& end, bool succeeded,
                   const QString& message, int failedItems = 0);

    // The records in the file, by name. A missing file holds none; one that
    // cannot be read or parsed throws Error.
    QList<JobRecord> jobs() const;

    // Records waiting in memory for the file.
    qsizetype pending() const { return m_pending.size(); }

    static QJsonObject toJson(const JobRecord& record);
    static JobRecord fromJson(const QString& name, const QJsonObject& object);

private:
    QJsonObject load() const;
    void update(const QString& name, const std::function<void(JobRecord&)>& change);

    QString m_path;
    QHash<QString, JobRecord> m_pending; // newer than the file's, by name
};

} // namespace sentinora
