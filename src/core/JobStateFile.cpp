/*
 * Stores each timer job's record as JSON under the "jobs" section of a state file, converting
 * JobRecord to and from JSON field by field. recordStart and recordEnd both go through update,
 * which rewrites the section under the file's lock. A record whose write failed waits in m_pending
 * and is written into the section ahead of the next change. m_pending is cleared once a write
 * succeeds. jobs() parses the whole file and throws when it is damaged.
 */
#include "JobStateFile.h"

#include "Errors.h"
#include "StateSection.h"

#include <QFile>
#include <QJsonDocument>

namespace sentinora {
namespace {

const QString jobsKey = QStringLiteral("jobs");

QString timeText(const QDateTime& time)
{
    // An invalid time becomes an empty string, which timeOf reads back as invalid.
    return time.isValid() ? time.toString(Qt::ISODate) : QString();
}

QDateTime timeOf(const QJsonObject& object, const QString& key)
{
    return QDateTime::fromString(object.value(key).toString(), Qt::ISODate);
}

} // namespace

QString JobRecord::outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Running:
        return QStringLiteral("running");
    case Outcome::Succeeded:
        return QStringLiteral("ok");
    case Outcome::Failed:
        break;
    }
    // Failed, and any value outside the enum, end here as "failed".
    return QStringLiteral("failed");
}

JobStateFile::JobStateFile(QString path) : m_path(std::move(path)) {}

QJsonObject JobStateFile::toJson(const JobRecord& r)
{
    QJsonObject o;
    o.insert(QStringLiteral("start"), timeText(r.start));
    o.insert(QStringLiteral("end"), timeText(r.end));
    o.insert(QStringLiteral("outcome"), JobRecord::outcomeName(r.outcome));
    o.insert(QStringLiteral("message"), r.message);
    o.insert(QStringLiteral("lastSuccess"), timeText(r.lastSuccess));
    o.insert(QStringLiteral("failingSince"), timeText(r.failingSince));
    o.insert(QStringLiteral("consecutiveFailures"), r.consecutiveFailures);
    o.insert(QStringLiteral("failedItems"), r.failedItems);
    o.insert(QStringLiteral("runs"), r.runs);
    o.insert(QStringLiteral("failures"), r.failures);
    return o;
}

JobRecord JobStateFile::fromJson(const QString& name, const QJsonObject& o)
{
    JobRecord r;
    r.name = name;
    r.start = timeOf(o, QStringLiteral("start"));
    r.end = timeOf(o, QStringLiteral("end"));
    const QString outcome = o.value(QStringLiteral("outcome")).toString();
    // Missing or unknown outcome text reads as Failed, matching outcomeName's fallback.
    r.outcome = outcome == u"ok"        ? JobRecord::Outcome::Succeeded
                : outcome == u"running" ? JobRecord::Outcome::Running
                                        : JobRecord::Outcome::Failed;
    r.message = o.value(QStringLiteral("message")).toString();
    r.lastSuccess = timeOf(o, QStringLiteral("lastSuccess"));
    r.failingSince = timeOf(o, QStringLiteral("failingSince"));
    // Missing counters read as 0, so a job with no record starts fresh.
    r.consecutiveFailures = o.value(QStringLiteral("consecutiveFailures")).toInt();
    r.failedItems = o.value(QStringLiteral("failedItems")).toInt();
    r.runs = o.value(QStringLiteral("runs")).toInteger();
    r.failures = o.value(QStringLiteral("failures")).toInteger();
    return r;
}

QJsonObject JobStateFile::load() const
{
    QFile file(m_path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Não foi possível ler ") + m_path + QStringLiteral(": ") +
                    file.errorString());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // An empty or malformed file, or JSON whose top level is an array, fails here.
    if (!document.isObject())
        throw Error(QStringLiteral("Arquivo de estado inválido: ") + m_path + QStringLiteral(": ") +
                    error.errorString());
    return document.object();
}

QList<JobRecord> JobStateFile::jobs() const
{
    QList<JobRecord> records;
    const QJsonObject jobs = load().value(jobsKey).toObject();
    for (auto it = jobs.begin(); it != jobs.end(); ++it)
        records.append(fromJson(it.key(), it.value().toObject()));
    return records;
}

void JobStateFile::update(const QString& name, const std::function<void(JobRecord&)>& change)
{
    try {
        updateStateSection(m_path, jobsKey, [&](QJsonObject& jobs) {
            // Pending records go in first. The change below then starts from this job's newest
            // copy, and earlier failed writes of other jobs are saved too.
            for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it)
                jobs.insert(it.key(), toJson(it.value()));
            JobRecord record = fromJson(name, jobs.value(name).toObject());
            change(record);
            jobs.insert(name, toJson(record));
        });
    } catch (const Error&) {
        // Kept as it would have been written; only this agent writes its
        // jobs' records, so the file's copy cannot get ahead of it.
        auto it = m_pending.find(name);
        // Only the first failure seeds the copy from the file. Later failures keep changing the
        // copy in memory, so successive starts and ends add up.
        if (it == m_pending.end()) {
            const QJsonObject stored = readStateSection(m_path, jobsKey).value(name).toObject();
            it = m_pending.insert(name, fromJson(name, stored));
        }
        // The lambda's record was lost with the failed write, so the change is applied again to
        // the kept copy.
        change(*it);
        throw;
    }
    // Reached only after a successful write, which included every pending record.
    m_pending.clear();
}

void JobStateFile::recordStart(const QString& name, const QDateTime& start)
{
    update(name, [&](JobRecord& r) {
        r.start = start;
        // The previous end and message are cleared so a running record shows neither. lastSuccess,
        // failingSince and the counters stay as they were.
        r.end = {};
        r.outcome = JobRecord::Outcome::Running;
        r.message.clear();
        r.failedItems = 0;
    });
}

void JobStateFile::recordEnd(const QString& name, const QDateTime& start, const QDateTime& end,
                             bool succeeded, const QString& message, int failedItems)
{
    update(name, [&](JobRecord& r) {
        r.start = start;
        r.end = end;
        r.message = message;
        r.failedItems = failedItems;
        ++r.runs;
        // A run that went on from failures counts as failed. Example: failed runs at 10:00 and
        // 12:00 leave failingSince at 10:00 with consecutiveFailures 2. A clean run at 14:00
        // resets both and sets lastSuccess to its end.
        if (succeeded && failedItems == 0) {
            r.outcome = JobRecord::Outcome::Succeeded;
            r.lastSuccess = end;
            r.failingSince = {};
            r.consecutiveFailures = 0;
        } else {
            r.outcome = JobRecord::Outcome::Failed;
            if (r.consecutiveFailures == 0)
                r.failingSince = start;
            ++r.consecutiveFailures;
            ++r.failures;
        }
    });
}

} // namespace sentinora
