// estado's verdict on the off-site copies: none configured, none made yet,
// and the newest copy's age against the local backups' limits.
#include "helpers/QtPrinters.h"
#include "status/ServerStatus.h"

#include <gtest/gtest.h>

using namespace sentinora;

TEST(OffsiteStatus, TheNewestCopyIsJudgedByTheLocalBackupsLimits)
{
    const QDateTime now(QDate(2025, 3, 10), QTime(12, 0));
    const struct
    {
        const char* name;
        bool backedUp;
        bool configured;
        double copyHours; // < 0: no copy
        Level expected;
        const char* problem;
    } cases[] = {
        // Its own warning ("ainda sem backup"), none for the copies.
        {"no backup yet, nothing to copy", false, false, -1, Level::Warning, ""},
        {"backups but no repository", true, false, -1, Level::Warning, "sem cópia externa"},
        {"repository, no copy yet", true, true, -1, Level::Warning, "loja: ainda sem cópia externa"},
        {"fresh copy", true, true, 5.9, Level::Ok, ""},
        {"past one period", true, true, 6.1, Level::Warning,
         "loja: cópia externa mais recente de 6,1 h atrás"},
        {"past the limit", true, true, 26.1, Level::Critical,
         "loja: cópia externa mais recente de 26,1 h atrás"},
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
        s.evaluate();
        EXPECT_EQ(s.level, c.expected);
        const QStringList expected = *c.problem ? QStringList{QString::fromUtf8(c.problem)} : QStringList{};
        const QStringList found =
            c.backedUp ? s.problems : s.problems.filter(QStringLiteral("cópia externa"));
        EXPECT_EQ(found, expected);
    }
}
