/*
 * Renders a ServerStatus in the Prometheus text exposition format and stores it for a text-file
 * collector. Each metric family is written by constructing a Family, which emits its HELP and TYPE
 * lines at once and then appends one line per sample to the shared buffer. The output order is
 * therefore the order in which families are created. statusMetrics writes the overall figures,
 * then the database and job families, then disk and mail figures only when those were read.
 * MetricsFile::write puts the text in place by renaming a finished temporary file.
 */
#include "StatusMetrics.h"

#include "ServerStatus.h"
#include "core/Errors.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sentinora {
namespace {

// Label values escape the backslash, the double quote and the line feed.
QByteArray labelValue(const QString& value)
{
    QByteArray out;
    for (const char c : value.toUtf8()) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

QByteArray number(double value)
{
    // Uses 15 significant digits in %g style, so 0.755 stays 0.755 and very large or small values
    // switch to exponent form.
    return QByteArray::number(value, 'g', 15);
}

QByteArray seconds(const QDateTime& time)
{
    // Whole seconds since the epoch with the fraction dropped: 1500 ms gives 1.
    return QByteArray::number(time.toMSecsSinceEpoch() / 1000);
}

// One metric family: its help and type once, then its samples.
class Family
{
public:
    // The header goes out at construction, so a family with no samples still appears with its HELP
    // and TYPE lines. The name is kept as a pointer and must outlive the Family, which the string
    // literals used here do.
    Family(QByteArray& out, const char* name, const char* type, const char* help) : m_out(out), m_name(name)
    {
        m_out += "# HELP ";
        m_out += name;
        m_out += ' ';
        m_out += help;
        m_out += "\n# TYPE ";
        m_out += name;
        m_out += ' ';
        m_out += type;
        m_out += '\n';
    }
    void sample(const QByteArray& value) { line({}, {}, value); }
    void sample(const char* label, const QString& labelText, const QByteArray& value)
    {
        line(label, labelText, value);
    }

private:
    void line(const char* label, const QString& labelText, const QByteArray& value)
    {
        m_out += m_name;
        if (label) {
            m_out += '{';
            m_out += label;
            m_out += "=\"";
            m_out += labelValue(labelText);
            m_out += "\"}";
        }
        m_out += ' ';
        m_out += value;
        m_out += '\n';
    }

    // The Family writes into the caller's buffer and must not outlive it.
    QByteArray& m_out;
    const char* m_name;
};

void databaseMetrics(QByteArray& out, const ServerStatus& s)
{
    Family newest(out, "sentinora_backup_newest_good_timestamp_seconds", "gauge",
                  "Start of the newest good backup of the database (complete script or tested archive).");
    for (const DatabaseStatus& db : s.databases) {
        // Databases without a good backup get no sample rather than a zero time.
        if (db.backups.newestGood.isValid())
            newest.sample("database", db.backups.database, seconds(db.backups.newestGood));
    }
    Family size(out, "sentinora_backup_size_bytes", "gauge",
                "Size on disk of the newest good backup of the database (script and archive).");
    for (const DatabaseStatus& db : s.databases) {
        if (db.backups.good)
            size.sample("database", db.backups.database,
                        QByteArray::number(db.backups.good->scriptSize + db.backups.good->archiveSize));
    }
    Family status(out, "sentinora_backup_status", "gauge",
                  "Verdict on the database's backups: 0 OK, 1 warning, 2 critical, 3 unknown.");
    // Every database gets a status sample, with the enum's value as the exit-status code.
    for (const DatabaseStatus& db : s.databases)
        status.sample("database", db.backups.database, QByteArray::number(int(db.level)));
    Family verified(out, "sentinora_backup_verification_ok", "gauge",
                    "Whether the latest test restore of the database passed (1) or failed (0).");
    for (const DatabaseStatus& db : s.databases) {
        // Both verification families skip databases never test-restored; a restore counts as
        // passed when it left no failedCheck text.
        if (db.checked.isValid())
            verified.sample("database", db.backups.database, db.failedCheck.isEmpty() ? "1" : "0");
    }
    Family checked(out, "sentinora_backup_verification_timestamp_seconds", "gauge",
                   "Time of the latest test restore of the database.");
    for (const DatabaseStatus& db : s.databases) {
        if (db.checked.isValid())
            checked.sample("database", db.backups.database, seconds(db.checked));
    }
    Family offsite(out, "sentinora_offsite_newest_copy_timestamp_seconds", "gauge",
                   "Time of the newest off-site copy of the database.");
    // QHash order is arbitrary, so the names are sorted to list the databases in the same order on
    // every write.
    QStringList names = s.offsite.newest.keys();
    names.sort();
    for (const QString& name : std::as_const(names))
        offsite.sample("database", name, seconds(s.offsite.newest.value(name)));
}

void jobMetrics(QByteArray& out, const ServerStatus& s)
{
    Family started(out, "sentinora_job_last_run_timestamp_seconds", "gauge",
                   "Start of the job's latest run.");
    for (const JobRecord& j : s.jobs) {
        if (j.start.isValid())
            started.sample("task", j.name, seconds(j.start));
    }
    Family success(out, "sentinora_job_last_success_timestamp_seconds", "gauge",
                   "End of the job's latest successful run.");
    for (const JobRecord& j : s.jobs) {
        if (j.lastSuccess.isValid())
            success.sample("task", j.name, seconds(j.lastSuccess));
    }
    Family duration(out, "sentinora_job_last_duration_seconds", "gauge",
                    "Length of the job's latest ended run.");
    for (const JobRecord& j : s.jobs) {
        // Needs both ends and an end not before the start; the milliseconds become fractional
        // seconds, so 2500 ms gives 2.5.
        if (j.start.isValid() && j.end.isValid() && j.start <= j.end)
            duration.sample("task", j.name, number(double(j.start.msecsTo(j.end)) / 1000.0));
    }
    Family running(out, "sentinora_job_running", "gauge", "Whether a run of the job is under way.");
    for (const JobRecord& j : s.jobs)
        running.sample("task", j.name, j.outcome == JobRecord::Outcome::Running ? "1" : "0");
    Family failing(
        out, "sentinora_job_failing_since_timestamp_seconds", "gauge",
        "Start of the first failed run since the job's last success; no sample while it succeeds.");
    for (const JobRecord& j : s.jobs) {
        // Samples only while the latest outcome is Failed, matching the failing-job check in
        // ServerStatus::evaluate.
        if (j.outcome == JobRecord::Outcome::Failed && j.failingSince.isValid())
            failing.sample("task", j.name, seconds(j.failingSince));
    }
    Family runs(out, "sentinora_job_runs_total", "counter", "Runs of the job that ended.");
    for (const JobRecord& j : s.jobs)
        runs.sample("task", j.name, QByteArray::number(j.runs));
    Family failures(out, "sentinora_job_failures_total", "counter",
                    "Runs of the job that failed or went on from failures.");
    for (const JobRecord& j : s.jobs)
        failures.sample("task", j.name, QByteArray::number(j.failures));
}

} // namespace

QByteArray statusMetrics(const ServerStatus& s, const QString& version)
{
    QByteArray out;
    out.reserve(8192);
    Family(out, "sentinora_build_info", "gauge", "The agent's version, as a label; always 1.")
        .sample("version", version, "1");
    Family(out, "sentinora_status", "gauge",
           "Overall verdict of sentinoractl estado: 0 OK, 1 warning, 2 critical, 3 unknown.")
        .sample(QByteArray::number(int(s.level)));
    Family(out, "sentinora_database_server_up", "gauge", "Whether the database server could be read.")
        .sample(s.serverRead ? "1" : "0");
    Family(out, "sentinora_backup_age_limit_seconds", "gauge",
           "Age past which a database's newest good backup is critical (two backup periods, at least 26 h).")
        .sample(QByteArray::number(s.thresholds.backupCriticalSecs()));
    databaseMetrics(out, s);
    Family(out, "sentinora_offsite_configured", "gauge",
           "Whether off-site copies are configured (1), switched off on purpose (0) or missing (0).")
        .sample(s.offsite.configured ? "1" : "0");
    jobMetrics(out, s);
    // A total of 0 means the disk was not measured; leaving out the samples keeps 0 % from looking
    // like an empty disk.
    if (s.disk.total > 0) {
        Family(out, "sentinora_disk_used_ratio", "gauge", "Used share of the disk that holds the backups.")
            .sample(number(s.disk.usedPercent() / 100.0));
        Family(out, "sentinora_disk_alert_ratio", "gauge",
               "Used share of that disk past which the agent alerts.")
            .sample(number(s.thresholds.diskCriticalPercent / 100.0));
        Family(out, "sentinora_disk_free_bytes", "gauge", "Free space on the disk that holds the backups.")
            .sample(QByteArray::number(s.disk.free));
    }
    // Mail figures appear only when the queue was read; the oldest-mail family has its header but
    // no sample when nothing waits.
    if (s.mail.read) {
        Family(out, "sentinora_mail_pending", "gauge", "Mails of the shop's queue not sent yet.")
            .sample(QByteArray::number(s.mail.pending));
        Family oldest(out, "sentinora_mail_oldest_pending_timestamp_seconds", "gauge",
                      "Time of the oldest mail of the queue not sent yet; no sample when none waits.");
        if (s.mail.oldest.isValid())
            oldest.sample(seconds(s.mail.oldest));
    }
    return out;
}

MetricsFile::MetricsFile(QString folder) : m_folder(std::move(folder)) {}

QString MetricsFile::path() const
{
    return QDir(m_folder).filePath(fileName);
}

// Writes the text to a hidden temporary file in the same folder, named with the process id so that
// concurrent writers do not share one, then renames it over sentinora.prom. For process 1234 the
// temporary is .sentinora.prom.1234.tmp. Any failed step after the open removes the temporary and
// throws Error naming the step and the system's reason.
void MetricsFile::write(const QByteArray& text) const
{
    // The collector reads "*.prom" only: the temporary name is not one.
    const QByteArray temporary = QFile::encodeName(
        QDir(m_folder).filePath(QStringLiteral(".") + fileName + QStringLiteral(".%1.tmp").arg(::getpid())));
    const QByteArray target = QFile::encodeName(path());
    // errno is saved first, before unlink can change it.
    const auto fail = [&](const char* step) {
        const int error = errno;
        ::unlink(temporary.constData());
        throw Error(QStringLiteral("métricas não gravadas em %1: %2: %3")
                        .arg(path(), QLatin1String(step), QString::fromLocal8Bit(std::strerror(error))));
    };
    // O_TRUNC empties a temporary left by an earlier process with the same id, and O_NOFOLLOW
    // refuses to write through a symbolic link at that name. The mode given here is still cut by
    // the umask.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    // Nothing was opened, so there is nothing to remove: the error is thrown directly.
    if (fd < 0) {
        const int error = errno;
        throw Error(QStringLiteral("métricas não gravadas em %1: %2")
                        .arg(path(), QString::fromLocal8Bit(std::strerror(error))));
    }
    qsizetype done = 0;
    // Loops because write may store only part of the buffer. An interrupted call is retried, and a
    // return of 0 counts as failure so the loop cannot spin.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            fail("write");
        }
        done += n;
    }
    // The service's umask is 0077; the collector runs as another account.
    if (::fchmod(fd, 0644) != 0) {
        ::close(fd);
        fail("chmod");
    }
    // close can report a delayed write error, so it is checked before the rename makes the file
    // visible.
    if (::close(fd) != 0)
        fail("close");
    // A rename within one folder replaces the old file in one step; on failure the temporary is
    // removed and the old file stays.
    if (::rename(temporary.constData(), target.constData()) != 0)
        fail("rename");
}

} // namespace sentinora
