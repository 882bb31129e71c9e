// The metrics file: the status as Prometheus reads it (each figure under its
// name, with its labels, in base units, and nothing where the status knows
// nothing), accepted by promtool, and written so that a reader never sees
// half a file.
#include "status/StatusMetrics.h"

#include "core/Errors.h"
#include "status/ServerStatus.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace sentinora;

namespace {

const QDateTime now = QDateTime::fromSecsSinceEpoch(1741600000);

// A shop with what every family has to show: a database backed up,
// verified and copied off-site, one whose test restore failed, one never
// backed up; a job that succeeds, one failing, one under way.
ServerStatus shop(int databases = 3)
{
    ServerStatus s;
    s.now = now;
    s.thresholds.backupHours = 6;
    s.serverRead = true;
    s.mail.read = true;
    s.mail.pending = 4;
    s.mail.oldest = now.addSecs(-5400);
    s.disk.total = 1000;
    s.disk.free = 200;
    for (int i = 0; i < databases; ++i) {
        DatabaseStatus db;
        db.backups.database = i == 0 ? QStringLiteral("loja") : QStringLiteral("banco\"%1\\").arg(i);
        if (i != 2) {
            db.backups.newestGood = now.addSecs(-3600 * (i + 1));
            FolderBackup good;
            good.scriptSize = 1000 + i;
            good.archiveSize = 300;
            good.manifest = BackupManifest{}; // a backup restaurar takes
            db.backups.good = good;
            db.checked = now.addSecs(-600);
        }
        if (i == 1)
            db.failedCheck = QStringLiteral("de ontem: tabela faltando");
        s.databases.append(db);
    }
    s.offsite.configured = true;
    s.offsite.newest.insert(QStringLiteral("loja"), now.addSecs(-1800));
    JobRecord ok;
    ok.name = QStringLiteral("backup");
    ok.start = now.addSecs(-3600);
    ok.end = ok.start.addMSecs(83500);
    ok.outcome = JobRecord::Outcome::Succeeded;
    ok.lastSuccess = ok.end;
    ok.runs = 12;
    ok.failures = 1;
    JobRecord failing;
    failing.name = QStringLiteral("email");
    failing.start = now.addSecs(-600);
    failing.end = now.addSecs(-598);
    failing.outcome = JobRecord::Outcome::Failed;
    failing.failingSince = now.addSecs(-90000);
    failing.runs = 300;
    failing.failures = 150;
    JobRecord running;
    running.name = QStringLiteral("estoque");
    running.start = now.addSecs(-10);
    s.jobs = {ok, failing, running};
    s.evaluate();
    return s;
}

QStringList samples(const QByteArray& text)
{
    QStringList lines;
    for (const QByteArray& line : text.split('\n')) {
        if (!line.isEmpty() && !line.startsWith('#'))
            lines.append(QString::fromUtf8(line));
    }
    return lines;
}

} // namespace

TEST(StatusMetrics, EachFigureUnderItsNameLabelsAndUnits)
{
    const ServerStatus s = shop();
    const QStringList lines = samples(statusMetrics(s, QStringLiteral("1.4.0")));
    const qint64 t = now.toSecsSinceEpoch();
    const QStringList expected = {
        QStringLiteral("sentinora_build_info{version=\"1.4.0\"} 1"),
        QStringLiteral("sentinora_status %1").arg(int(s.level)),
        QStringLiteral("sentinora_database_server_up 1"),
        QStringLiteral("sentinora_backup_age_limit_seconds 93600"),
        QStringLiteral("sentinora_backup_newest_good_timestamp_seconds{database=\"loja\"} %1").arg(t - 3600),
        // Quotes and backslashes in a name are escaped.
        QStringLiteral("sentinora_backup_newest_good_timestamp_seconds{database=\"banco\\\"1\\\\\"} %1")
            .arg(t - 7200),
        QStringLiteral("sentinora_backup_size_bytes{database=\"loja\"} 1300"),
        QStringLiteral("sentinora_backup_status{database=\"loja\"} 0"),
        QStringLiteral("sentinora_backup_status{database=\"banco\\\"1\\\\\"} 2"),
        QStringLiteral("sentinora_backup_verification_ok{database=\"loja\"} 1"),
        QStringLiteral("sentinora_backup_verification_ok{database=\"banco\\\"1\\\\\"} 0"),
        QStringLiteral("sentinora_backup_verification_timestamp_seconds{database=\"loja\"} %1").arg(t - 600),
        QStringLiteral("sentinora_offsite_newest_copy_timestamp_seconds{database=\"loja\"} %1").arg(t - 1800),
        QStringLiteral("sentinora_offsite_configured 1"),
        QStringLiteral("sentinora_job_last_run_timestamp_seconds{task=\"backup\"} %1").arg(t - 3600),
        QStringLiteral("sentinora_job_last_success_timestamp_seconds{task=\"backup\"} %1").arg(t - 3600 + 83),
        QStringLiteral("sentinora_job_last_duration_seconds{task=\"backup\"} 83.5"),
        QStringLiteral("sentinora_job_last_duration_seconds{task=\"email\"} 2"),
        QStringLiteral("sentinora_job_running{task=\"estoque\"} 1"),
        QStringLiteral("sentinora_job_running{task=\"backup\"} 0"),
        QStringLiteral("sentinora_job_failing_since_timestamp_seconds{task=\"email\"} %1").arg(t - 90000),
        QStringLiteral("sentinora_job_runs_total{task=\"email\"} 300"),
        QStringLiteral("sentinora_job_failures_total{task=\"backup\"} 1"),
        QStringLiteral("sentinora_disk_used_ratio 0.8"),
        QStringLiteral("sentinora_disk_alert_ratio 0.7555"),
        QStringLiteral("sentinora_disk_free_bytes 200"),
        QStringLiteral("sentinora_mail_pending 4"),
        QStringLiteral("sentinora_mail_oldest_pending_timestamp_seconds %1").arg(t - 5400),
    };
    for (const QString& line : expected)
        EXPECT_TRUE(lines.contains(line)) << line.toStdString();

    // Nothing where the status knows nothing: the database never backed up
    // has no backup time, size or verification; the job under way no
    // duration; a succeeding job no failing time.
    for (const QString& line : lines) {
        if (line.contains(QStringLiteral("banco\\\"2"))) {
            EXPECT_TRUE(line.startsWith(QStringLiteral("sentinora_backup_status{"))) << line.toStdString();
        }
        EXPECT_FALSE(
            line.startsWith(QStringLiteral("sentinora_job_last_duration_seconds{task=\"estoque\"}")));
        EXPECT_FALSE(line.startsWith(
            QStringLiteral("sentinora_job_failing_since_timestamp_seconds{task=\"backup\"}")));
    }

    // A server that could not be read: no mail figures, and it says so.
    ServerStatus unread = shop();
    unread.serverRead = false;
    unread.mail = {};
    const QStringList without = samples(statusMetrics(unread, QStringLiteral("1.4.0")));
    EXPECT_TRUE(without.contains(QStringLiteral("sentinora_database_server_up 0")));
    EXPECT_FALSE(std::any_of(without.begin(), without.end(), [](const QString& l) {
        return l.startsWith(QStringLiteral("sentinora_mail_"));
    }));
}

// promtool's own lint: names, units, help, counters ending in _total.
TEST(StatusMetrics, PromtoolAcceptsTheFile)
{
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    ASSERT_FALSE(promtool.isEmpty()) << "promtool (Debian package prometheus) is not installed";
    QProcess check;
    check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    ASSERT_TRUE(check.waitForStarted(10000));
    check.write(statusMetrics(shop(), QStringLiteral("1.4.0")));
    check.closeWriteChannel();
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().constData()
                                   << check.readAllStandardError().constData();
}

TEST(StatusMetrics, WrittenWholeWorldReadableAndFast)
{
    QTemporaryDir dir;
    const MetricsFile file(dir.path());
    const ServerStatus s = shop(40);
    // A service's umask: the file is still for the collector's account.
    const mode_t saved = ::umask(077);
    file.write(statusMetrics(s, QStringLiteral("1")));
    ::umask(saved);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(file.path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode_t(0644));

    // A reader during many rewrites sees the old file or the new one, whole:
    // every file it opens ends with the last family's last sample.
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> partial{0};
    std::thread reader([&] {
        while (!done) {
            QFile f(file.path());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = f.readAll();
            ++reads;
            if (!text.contains("sentinora_mail_oldest_pending_timestamp_seconds ") || !text.endsWith('\n'))
                ++partial;
        }
    });
    // The cost of one write: composing the text and replacing the file.
    std::vector<qint64> costs;
    for (int i = 0; i < 300; ++i) {
        QElapsedTimer timer;
        timer.start();
        file.write(statusMetrics(s, QStringLiteral("1")));
        costs.push_back(timer.nsecsElapsed());
    }
    done = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(partial.load(), 0);
    // Only the file: no temporary left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{MetricsFile::fileName});
    std::sort(costs.begin(), costs.end());
    const double medianMs = double(costs[costs.size() / 2]) / 1e6;
    std::printf("metrics write (40 databases, 3 jobs, %lld bytes): median %.3f ms, slowest %.3f ms\n",
                static_cast<long long>(QFileInfo(file.path()).size()), medianMs, double(costs.back()) / 1e6);
    EXPECT_LT(medianMs, 5.0);
}

TEST(StatusMetrics, AFolderThatCannotTakeTheFileIsAnErrorNamingIt)
{
    QTemporaryDir dir;
    const MetricsFile file(dir.filePath(QStringLiteral("missing")));
    try {
        file.write("x 1\n");
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_TRUE(error.message().contains(file.path())) << error.message().toStdString();
    }
}
