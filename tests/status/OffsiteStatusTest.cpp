// estado's verdict on the off-site copies: none configured, none made yet,
// and how long the local backups made since the newest copy have waited
// for it, against the local backups' limits.
#include "helpers/QtPrinters.h"
#include "status/ServerStatus.h"

#include <gtest/gtest.h>
#include <vector>

using namespace sentinora;

TEST(OffsiteStatus, ACopyIsLateByTheBackupWaitingForIt)
{
    const QDateTime now(QDate(2025, 3, 10), QTime(12, 0));
    const struct
    {
        const char* name;
        bool backedUp;
        bool configured;
        double copyHours;               // < 0: no copy
        std::vector<double> localHours; // the local backups' stamps, hours ago
        Level expected;
        const char* problem;
    } cases[] = {
        // Its own warning ("ainda sem backup"), none for the copies.
        {"no backup yet, nothing to copy", false, false, -1, {}, Level::Warning, ""},
        {"backups but no repository", true, false, -1, {1}, Level::Warning, "sem cópia externa"},
        {"repository, no copy yet", true, true, -1, {1}, Level::Warning, "loja: ainda sem cópia externa"},
        {"the copy holds the newest backup", true, true, 0.9, {1, 7}, Level::Ok, ""},
        // The hourly backup made a minute ago is being copied: not late,
        // though the newest copy is older than one period.
        {"a copy under way", true, true, 6.1, {0.02, 6.2}, Level::Ok, ""},
        // Backups stopped as well: their own alarm, not the copies'.
        {"an old copy that holds the newest backup", true, true, 30, {31}, Level::Ok, ""},
        {"a backup waiting past one period",
         true,
         true,
         6.5,
         {0.5, 6.1, 6.6},
         Level::Warning,
         "loja: cópia externa mais recente de 6,5 h atrás"},
        {"a backup waiting past the limit",
         true,
         true,
         30,
         {1, 26.1, 31},
         Level::Critical,
         "loja: cópia externa mais recente de 30,0 h atrás"},
        {"a backup stamped in the future is not waited for", true, true, 6.5, {-30, 7}, Level::Ok, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerStatus s;
        s.now = now;
        s.thresholds.backupHours = 6;
        s.serverRead = true;
        s.mail.read = true;
        s.disk.total = 100;
        s.disk.free = 90;
        DatabaseStatus db;
        db.backups.database = QStringLiteral("loja");
        db.watchedSince = now.addDays(-1);
        if (c.backedUp)
            db.backups.newestGood = now.addSecs(-3600);
        s.databases.append(db);
        s.offsite.configured = c.configured;
        if (c.copyHours >= 0)
            s.offsite.newest.insert(QStringLiteral("loja"), now.addSecs(-qint64(c.copyHours * 3600)));
        for (const double hours : c.localHours)
            s.offsite.localStamps[QStringLiteral("loja")].append(now.addSecs(-qint64(hours * 3600)));
        s.evaluate();
        EXPECT_EQ(s.level, c.expected);
        const QStringList expected = *c.problem ? QStringList{QString::fromUtf8(c.problem)} : QStringList{};
        const QStringList found =
            c.backedUp ? s.problems : s.problems.filter(QStringLiteral("cópia externa"));
        EXPECT_EQ(found, expected);
    }
}
