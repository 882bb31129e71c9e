// A damaged state file (junk, cut short) at the agent's start: kept under a
// dated name for its owner only, one error line, and since when each
// database was watched rebuilt from its oldest backup.
#include "app/StateRepair.h"

#include "backup/BackupFileName.h"
#include "config/Paths.h"
#include "core/ActivityLog.h"
#include "core/FirstSeen.h"
#include "core/JobStateFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

using namespace sentinora;

namespace {

// put makes the parent folders first, so a backup file several levels under the bkp folder can be
// written into a fresh temporary dir; its ASSERT returns only from put, and the test goes on after
// a failed open.
void put(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

TEST(StateRepair, ADamagedStateFileIsKeptSaidAndItsFirstSeenDatesRebuilt)
{
    const QDateTime now(QDate(2025, 6, 2), QTime(9, 30, 5));
    const QDateTime oldest(QDate(2025, 5, 20), QTime(6, 0));
    // Each damaged content gets its own temporary dir, so a copy kept in one round cannot count
    // toward the next round's single-copy check. The four contents are binary junk, JSON cut off
    // mid-string, a JSON array where an object is read, and an empty file.
    for (const QByteArray& damaged :
         {QByteArray("\x00\x13junk\xff", 8), QByteArray("{\"jobs\": {\"backup\": {\"start\": \"2025-"),
          QByteArray("[1, 2]"), QByteArray()}) {
        QTemporaryDir dir;
        const Paths paths(dir.filePath(QStringLiteral("c")), dir.filePath(QStringLiteral("app/sentinora")));
        const QString backups = paths.bkpDir() + QStringLiteral("bkp/");
        // Two backups of loja three days apart and one of filial a day before now: the rebuild
        // must take the oldest file of each database, so loja gets oldest and not oldest plus
        // three days.
        for (const QDateTime& stamp : {oldest, oldest.addDays(3)})
            put(backups + BackupFileName::base(QStringLiteral("loja"), stamp) + QStringLiteral(".sql"),
                "--\n");
        put(backups + BackupFileName::base(QStringLiteral("filial"), now.addDays(-1)) +
                QStringLiteral(".sql"),
            "--\n");
        put(paths.stateFile(), damaged);
        ActivityLog log;
        std::vector<ActivityLog::Priority> priorities;
        QObject::connect(&log, &ActivityLog::lineAppended,
                         [&](const QString&, ActivityLog::Priority p) { priorities.push_back(p); });

        const QString kept = repairStateFile(paths, now, log);

        const std::string label = damaged.toHex().toStdString();
        // The kept name is the state file's path plus ".danificado-" and now as yyyyMMdd-HHmmss,
        // so 2025-06-02 09:30:05 gives "-20250602-093005".
        ASSERT_EQ(kept, paths.stateFile() + QStringLiteral(".danificado-20250602-093005")) << label;
        QFile keptFile(kept);
        ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
        EXPECT_EQ(keptFile.readAll(), damaged) << label;
        struct stat info = {};
        ASSERT_EQ(::stat(QFile::encodeName(kept).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << label; // owner-only

        // The log's first line is already there when the lambda is connected, so lineAppended
        // reports only the error line: two lines, one priority.
        ASSERT_EQ(log.lines().size(), 2) << log.lines().join(u'\n').toStdString();
        EXPECT_EQ(priorities, std::vector{ActivityLog::Priority::Error});
        EXPECT_TRUE(log.lines()[1].startsWith(QStringLiteral("Arquivo de estado danificado (")));
        EXPECT_TRUE(log.lines()[1].contains(QStringLiteral("guardado como ") + kept))
            << log.lines()[1].toStdString();

        const QHash<QString, QDateTime> seen = FirstSeen::read(paths.stateFile());
        EXPECT_EQ(seen.value(QStringLiteral("loja")), oldest) << label;
        EXPECT_EQ(seen.value(QStringLiteral("filial")), now.addDays(-1));
        EXPECT_EQ(seen.size(), 2);
        EXPECT_NO_THROW(JobStateFile(paths.stateFile()).jobs()); // sound again

        // A sound file stays as it is, and nothing is said.
        ActivityLog quiet;
        // A minute later the rewritten file reads as sound: an empty path comes back, the log
        // keeps only its first line, and no second dated copy appears beside the first.
        EXPECT_EQ(repairStateFile(paths, now.addSecs(60), quiet), QString());
        EXPECT_EQ(quiet.lines().size(), 1);
        EXPECT_EQ(QDir(QFileInfo(kept).absolutePath())
                      .entryList({QStringLiteral("estado.json.danificado-*")})
                      .size(),
                  1);
    }
}
