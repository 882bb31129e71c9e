// The verdict of `estado` on one database's backups, straight on the model:
// the thresholds follow the backup period, and the worst finding wins.
#include "status/ServerStatus.h"

#include "helpers/QtPrinters.h"
#include "status/StatusReport.h"
#include "status/StatusSummary.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sentinora;

namespace {

const QDateTime now(QDate(2025, 3, 10), QTime(12, 0));

// A server that answers, an empty mail queue and a roomy disk, with one
// database whose newest good backup is `ageHours` old (negative: none).
ServerStatus statusWith(int backupHours, double ageHours, double watchedHours = 1000)
{
    ServerStatus s;
    s.now = now;
    s.thresholds.backupHours = backupHours;
    s.serverRead = true;
    s.mail.read = true;
    s.disk.total = 100;
    s.disk.free = 90;
    DatabaseStatus db;
    db.backups.database = QStringLiteral("loja");
    if (ageHours >= 0)
        db.backups.newestGood = now.addSecs(-qint64(ageHours * 3600));
    db.watchedSince = now.addSecs(-qint64(watchedHours * 3600));
    s.databases.append(db);
    // Copied off-site just now: the local backups alone decide.
    s.offsite.configured = true;
    s.offsite.newest.insert(QStringLiteral("loja"), now);
    return s;
}

} // namespace

TEST(ServerStatus, BackupAgeAgainstThePeriodGivesTheLevel)
{
    struct Case
    {
        int backupHours;
        double ageHours;
        double watchedHours;
        Level expected;
        const char* problem;
    };
    const Case cases[] = {
        {6, 5.9, 1000, Level::Ok, ""},
        {6, 6.1, 1000, Level::Warning, "backup bom mais recente de 6,1 h atrás"},
        {6, 25.9, 1000, Level::Warning, "backup bom mais recente de 25,9 h atrás"},
        {6, 26.1, 1000, Level::Critical, "backup bom mais recente de 26,1 h atrás"},
        // A long period: warning after one period but at most 26 hours,
        // critical after two periods.
        {24, 23.5, 1000, Level::Ok, ""},
        {24, 25.0, 1000, Level::Warning, "backup bom mais recente de 25,0 h atrás"},
        {24, 47.5, 1000, Level::Warning, "backup bom mais recente de 47,5 h atrás"},
        {24, 48.5, 1000, Level::Critical, "backup bom mais recente de 48,5 h atrás"},
        // No good backup: only a warning while the agent has watched the
        // database for less than the critical limit.
        {6, -1, 25, Level::Warning, "ainda sem backup"},
        {6, -1, 27, Level::Critical, "nenhum backup bom"},
    };
    for (const Case& c : cases) {
        ServerStatus s = statusWith(c.backupHours, c.ageHours, c.watchedHours);
        s.evaluate();
        SCOPED_TRACE(testing::Message() << "period " << c.backupHours << " h, age " << c.ageHours << " h");
        EXPECT_EQ(s.databases[0].level, c.expected);
        EXPECT_EQ(s.databases[0].problem, QString::fromUtf8(c.problem));
        EXPECT_EQ(s.level, c.expected);
    }
}

TEST(ServerStatus, ABadArchiveAFailedCheckAndAFutureStampOverrideTheAge)
{
    ServerStatus future = statusWith(6, 1);
    future.databases[0].backups.future = now.addDays(30);
    future.evaluate();
    EXPECT_EQ(future.level, Level::Warning);
    EXPECT_EQ(future.databases[0].problem,
              QStringLiteral("backup com data futura (2025-04-09 12:00) não considerado"));

    ServerStatus bad = statusWith(6, 1);
    bad.databases[0].backups.archive = BackupFile{QStringLiteral("/b/loja.7z"), now, 10};
    bad.databases[0].backups.archiveTest = ArchiveTest::Bad;
    bad.evaluate();
    EXPECT_EQ(bad.level, Level::Critical);
    EXPECT_EQ(bad.databases[0].problem, QStringLiteral("arquivo compactado com defeito: /b/loja.7z"));

    ServerStatus failed = statusWith(6, 1);
    failed.databases[0].failedCheck = QStringLiteral("de 2025-03-10 03:00: tabela x sem linhas");
    failed.evaluate();
    EXPECT_EQ(failed.level, Level::Critical);
    EXPECT_EQ(failed.problems,
              QStringList{QStringLiteral("loja: backup não restaurável na verificação de 2025-03-10 03:00: "
                                         "tabela x sem linhas")});
}

TEST(ServerStatus, UnreadablePartsAreUnknownAndCriticalStillWins)
{
    ServerStatus folder = statusWith(6, 1);
    folder.backupFolderError = QStringLiteral("pasta de backups ilegível");
    folder.evaluate();
    EXPECT_EQ(folder.level, Level::Unknown);
    EXPECT_EQ(folder.databases[0].problem, QStringLiteral("backups ilegíveis"));

    ServerStatus both = statusWith(6, 30);
    both.disk.error = QStringLiteral("sem acesso");
    both.evaluate();
    EXPECT_EQ(both.level, Level::Critical);
    EXPECT_EQ(both.problems.size(), 2);

    ServerStatus disk = statusWith(6, 1);
    disk.disk.path = QStringLiteral("/b");
    disk.disk.free = 20;
    disk.evaluate();
    EXPECT_EQ(disk.level, Level::Critical);
    EXPECT_EQ(disk.problems, QStringList{QStringLiteral("disco de /b com 80,0 % usado")});
}

// A backup whose MyISAM tables could not be held still is a warning, with a
// line that says what it means; a manifest written before that was recorded
// (no "consistente") is judged as before.
TEST(ServerStatus, ANewestBackupThatIsNotConsistentIsAWarningWithItsDetail)
{
    struct Case
    {
        const char* manifestTail; // what the manifest says about consistency
        Level expected;
    };
    const Case cases[] = {
        {R"(, "consistente": false})", Level::Warning},
        {R"(, "consistente": true})", Level::Ok},
        {"}", Level::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manifestTail);
        ServerStatus s = statusWith(6, 1);
        s.server = QStringLiteral("localhost");
        const QByteArray json = QByteArray(R"({"banco": "loja", "inicio": "2025-03-10T11:00:00.000",
            "fim": "2025-03-10T11:00:02.000", "script": "loja_10032025_110000_backup.sql", "tamanho": 10,
            "sha256": ")") + QByteArray(64, 'a') +
                                '"' + c.manifestTail;
        FolderBackup good;
        good.database = QStringLiteral("loja");
        good.stamp = s.databases[0].backups.newestGood;
        good.manifest = BackupManifest::fromJson(QJsonDocument::fromJson(json).object());
        s.databases[0].backups.good = good;
        s.evaluate();
        EXPECT_EQ(s.level, c.expected);
        const QStringList detail =
            statusTable(s).split(u'\n').filter(QStringLiteral("não é uma cópia de um só momento"));
        if (c.expected == Level::Ok) {
            EXPECT_EQ(s.databases[0].problem, QString());
            EXPECT_EQ(detail, QStringList());
        } else {
            EXPECT_EQ(s.problems, QStringList{QStringLiteral("loja: backup bom mais recente sem cópia "
                                                             "consistente das tabelas MyISAM")});
            ASSERT_EQ(detail.size(), 1);
            EXPECT_TRUE(detail[0].startsWith(QStringLiteral("loja: o backup de 2025-03-10 11:00:00 ")))
                << detail[0].toStdString();
        }
    }
}

// What the agent found wrong with desliga.txt at its start, kept in its
// summary, is a warning of `estado`.
TEST(ServerStatus, ADesligaTxtWithoutAnHourIsAWarning)
{
    QTemporaryDir dir;
    ServerStatus s = statusWith(6, 1);
    s.stateFile = dir.filePath(QStringLiteral("estado.json"));
    StatusSummary summary;
    summary.backupHours = 6;
    summary.write(s.stateFile);
    s.evaluate();
    EXPECT_EQ(s.level, Level::Ok) << s.problems.join(u'\n').toStdString();

    summary.shutdownProblem = QStringLiteral(
        "/opt/desliga.txt: \"21:30\" não é uma hora no formato HH:MM:SS; nenhum desligamento agendado");
    summary.write(s.stateFile);
    s.evaluate();
    EXPECT_EQ(s.level, Level::Warning);
    EXPECT_EQ(s.problems, QStringList{QStringLiteral("desligamento diário: ") + summary.shutdownProblem});
}
