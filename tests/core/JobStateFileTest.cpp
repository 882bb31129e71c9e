/*
 * Checks JobStateFile, a JSON file whose "jobs" object holds one record per job name, found here
 * by the helper only. The tests cover a record's start, end, outcome, failure streak and counters,
 * and the file's permissions. They also check that other top-level keys survive an update and that
 * a damaged file is replaced. On a full disk, writes must fail at once while the records wait in
 * memory until a later write succeeds. Damage is reported through a callback that a test installs
 * and then clears.
 */
#include "core/JobStateFile.h"

#include "core/Errors.h"
#include "core/StateSection.h"
#include "helpers/FullDisk.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace sentinora;
using sentinora::test::FullDisk;

namespace {

// Searches jobs() linearly. A missing name is reported as a test failure and yields a default
// record, so the checks that follow fail instead of crashing.
JobRecord only(const JobStateFile& state, const QString& name)
{
    for (const JobRecord& r : state.jobs()) {
        if (r.name == name)
            return r;
    }
    ADD_FAILURE() << "no record of " << name.toStdString();
    return {};
}

} // namespace

TEST(JobStateFile, KeepsStartEndOutcomeAndTheFailureStreak)
{
    QTemporaryDir dir;
    JobStateFile state(dir.filePath(QStringLiteral("estado.json")));
    // jobs() on a file that does not exist yet gives an empty list rather than throwing.
    EXPECT_TRUE(state.jobs().isEmpty()); // no file yet

    const QDateTime t0(QDate(2024, 3, 1), QTime(6, 0));
    // recordStart alone marks the job Running, with its start set and no end yet.
    state.recordStart(QStringLiteral("backup"), t0);
    JobRecord r = only(state, QStringLiteral("backup"));
    EXPECT_EQ(r.outcome, JobRecord::Outcome::Running);
    EXPECT_EQ(r.start, t0);
    EXPECT_FALSE(r.end.isValid());

    // This success sets lastSuccess to its end, t0+90, which the two failures below leave
    // unchanged.
    state.recordEnd(QStringLiteral("backup"), t0, t0.addSecs(90), true, {});
    // Two failures: the streak starts at the first one's start.
    state.recordEnd(QStringLiteral("backup"), t0.addSecs(3600), t0.addSecs(3700), false, QStringLiteral("a"));
    // The second failure leaves failingSince at t0+3600, the first failure's start, and raises the
    // streak to 2.
    state.recordEnd(QStringLiteral("backup"), t0.addSecs(7200), t0.addSecs(7300), false, QStringLiteral("b"));
    state.recordEnd(QStringLiteral("email"), t0, t0.addSecs(2), true, {});

    r = only(state, QStringLiteral("backup"));
    EXPECT_EQ(r.outcome, JobRecord::Outcome::Failed);
    // start, end and message describe only the latest run.
    EXPECT_EQ(r.start, t0.addSecs(7200));
    EXPECT_EQ(r.end, t0.addSecs(7300));
    EXPECT_EQ(r.message, QStringLiteral("b"));
    EXPECT_EQ(r.lastSuccess, t0.addSecs(90));
    EXPECT_EQ(r.failingSince, t0.addSecs(3600));
    EXPECT_EQ(r.consecutiveFailures, 2);
    EXPECT_EQ(only(state, QStringLiteral("email")).outcome, JobRecord::Outcome::Succeeded);

    // A success ends the streak.
    state.recordEnd(QStringLiteral("backup"), t0.addSecs(10800), t0.addSecs(10900), true, {});
    // The success at t0+10800 clears failingSince and the streak; lastSuccess moves to its end,
    // t0+10900.
    r = only(state, QStringLiteral("backup"));
    EXPECT_FALSE(r.failingSince.isValid());
    EXPECT_EQ(r.consecutiveFailures, 0);
    EXPECT_EQ(r.lastSuccess, t0.addSecs(10900));
    // The counters go on through successes and failures alike.
    EXPECT_EQ(r.runs, 4);
    EXPECT_EQ(r.failures, 2);

    // A run that went on from failed items did not succeed: it counts them.
    state.recordEnd(QStringLiteral("email"), t0.addSecs(600), t0.addSecs(610), true,
                    QStringLiteral("2 falha(s); a primeira: E-mail 7 não enviado"), 2);
    // ok was true, but 2 failed items make the outcome Failed and open a streak at this run's
    // start. Email then has 2 runs and 1 failure.
    r = only(state, QStringLiteral("email"));
    EXPECT_EQ(r.outcome, JobRecord::Outcome::Failed);
    EXPECT_EQ(r.failedItems, 2);
    EXPECT_EQ(r.failingSince, t0.addSecs(600));
    EXPECT_EQ(r.consecutiveFailures, 1);
    EXPECT_EQ(r.runs, 2);
    EXPECT_EQ(r.failures, 1);

    // Written by its owner only; read by its group (the monitoring group of
    // an installed agent), never by others.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Masks out the owner bits and checks that, of the group and other bits, only group read is
    // set.
    EXPECT_EQ(QFileInfo(state.path()).permissions() & others, QFileDevice::ReadGroup);
}

// The file starts with a "databases" key that JobStateFile does not manage; an update must write
// it back unchanged.
TEST(JobStateFile, KeepsWhatOthersWroteAndReplacesADamagedFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("estado.json"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(R"({"databases": {"loja": {"restorable": true}}, "jobs": {}})");
    }
    JobStateFile state(path);
    const QDateTime t0(QDate(2024, 3, 1), QTime(6, 0));
    state.recordEnd(QStringLiteral("estoque"), t0, t0.addSecs(5), true, {});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject top = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    EXPECT_TRUE(top.value(QStringLiteral("databases")).toObject().value(QStringLiteral("loja")).isObject());
    EXPECT_TRUE(top.value(QStringLiteral("jobs")).toObject().contains(QStringLiteral("estoque")));

    // The file is truncated to invalid JSON behind the open state object.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{ cut short");
    file.close();
    // Reading a damaged file throws Error.
    EXPECT_THROW(state.jobs(), Error);
    state.recordStart(QStringLiteral("email"), t0);
    // The damaged file is replaced by one holding only the new record, so the earlier "estoque"
    // record is gone.
    EXPECT_EQ(state.jobs().size(), 1);
}

// A full disk under the root: the lock file cannot be made. Each write
// fails at once with the system's reason (not as "busy" after seconds of
// waiting), the records wait in memory, and the first write once there is
// room again puts them in the file as they would have been.
TEST(JobStateFile, OnAFullDiskFailsAtOnceWithTheReasonAndWritesTheRecordsOnceThereIsRoom)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("raiz"));
    ASSERT_TRUE(QDir().mkpath(root));
    FullDisk disk(root);
    // Skipped where the FullDisk helper cannot set up a disk to fill.
    if (!disk.problem().isEmpty())
        GTEST_SKIP() << disk.problem().toStdString();
    JobStateFile state(root + QStringLiteral("/estado.json"));
    const QDateTime t0(QDate(2024, 3, 1), QTime(6, 0));
    // Written while there is room, so the file holds a success ending at t0+2.
    state.recordEnd(QStringLiteral("email"), t0, t0.addSecs(2), true, {});
    disk.fill();
    // Snapshot of the file's bytes, used later to prove that no failed write touched the file.
    const QByteArray before = [&] {
        QFile f(state.path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // Each write must throw Error with the exact message "Não foi possível gravar <path>:
    // <reason>" and must do so in under a second, without waiting for a lock.
    const auto failsAtOnce = [&](const std::function<void()>& write) {
        QElapsedTimer elapsed;
        elapsed.start();
        try {
            write();
            ADD_FAILURE() << "written on a full disk";
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), QStringLiteral("Não foi possível gravar ") + state.path() +
                                           QStringLiteral(": ") + disk.reason());
        }
        EXPECT_LT(elapsed.elapsed(), 1000);
    };
    failsAtOnce([&] { state.recordStart(QStringLiteral("email"), t0.addSecs(600)); });
    failsAtOnce([&] {
        state.recordEnd(QStringLiteral("email"), t0.addSecs(600), t0.addSecs(605), false,
                        QStringLiteral("a"));
    });
    failsAtOnce([&] { state.recordStart(QStringLiteral("backup"), t0.addSecs(700)); });
    // Three failed writes over two job names leave two pending entries.
    EXPECT_EQ(state.pending(), 2);
    QFile file(state.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    file.close();
    // No lock file is left behind after the failed writes.
    EXPECT_FALSE(QFile::exists(state.path() + QStringLiteral(".lock")));

    disk.makeRoom();
    // A write about another job, once there is room, flushes the pending records together with its
    // own.
    state.recordEnd(QStringLiteral("estoque"), t0.addSecs(800), t0.addSecs(900), true, {});
    EXPECT_EQ(state.pending(), 0);
    const JobRecord email = only(state, QStringLiteral("email"));
    EXPECT_EQ(email.outcome, JobRecord::Outcome::Failed);
    EXPECT_EQ(email.start, t0.addSecs(600));
    EXPECT_EQ(email.end, t0.addSecs(605));
    EXPECT_EQ(email.lastSuccess, t0.addSecs(2)); // what the file held before
    // The pending failure is applied to the record read from the file, so the streak is 1.
    EXPECT_EQ(email.consecutiveFailures, 1);
    EXPECT_EQ(only(state, QStringLiteral("backup")).outcome, JobRecord::Outcome::Running);
    EXPECT_EQ(only(state, QStringLiteral("estoque")).outcome, JobRecord::Outcome::Succeeded);
}

// Damaged while the agent runs: the next update keeps the bad file beside,
// says so once, and writes a sound one.
TEST(JobStateFile, AnUpdateKeepsADamagedFileAsideAndSaysSo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("estado.json"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Truncated JSON, as a file cut off in the middle of a write would be.
        file.write("{\"jobs\": {\"backup\": {\"start\": \"2025-");
    }
    QStringList said;
    // The report callback is global; it is cleared after the writes so later tests do not append
    // to a dead list.
    setDamagedStateReport([&said](const QString& line) { said.append(line); });
    JobStateFile state(path);
    const QDateTime t0(QDate(2024, 3, 1), QTime(6, 0));
    state.recordStart(QStringLiteral("email"), t0);
    state.recordEnd(QStringLiteral("email"), t0, t0.addSecs(3), true, {});
    setDamagedStateReport({});

    EXPECT_EQ(only(state, QStringLiteral("email")).outcome, JobRecord::Outcome::Succeeded);
    // Two updates ran, but only one copy was set aside; the first update left a sound file, so the
    // second had nothing to move.
    const QStringList kept = QDir(dir.path()).entryList({QStringLiteral("estado.json.danificado-*")});
    ASSERT_EQ(kept.size(), 1);
    QFile keptFile(dir.filePath(kept[0]));
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptFile.readAll(), QByteArray("{\"jobs\": {\"backup\": {\"start\": \"2025-"));
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].startsWith(QStringLiteral("Arquivo de estado danificado (")));
    // The report must name the path where the damaged copy was kept.
    EXPECT_TRUE(said[0].contains(dir.filePath(kept[0]))) << said[0].toStdString();
}
