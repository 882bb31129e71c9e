/*
 * Checks BackupSchedule as it reads the hours between backups and the days to keep from the
 * settings file, clamps bad values, signals changed, and stores new values with seBKPChange.
 * Fixture gives each case a fresh temporary folder. Its helpers write raw file content and read
 * values back through a separate IniFile, so the checks see what is on disk rather than what the
 * schedule holds in memory.
 */
#include "config/BackupSchedule.h"

#include "config/IniFile.h"
#include "helpers/QtPrinters.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sentinora;

namespace {

struct Fixture
{
    QTemporaryDir dir;
    // The file does not exist until write() is called, which covers the no-file case.
    QString path = dir.filePath(QStringLiteral("sentinora.ini"));

    void write(const QByteArray& content)
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
    }
    // Loads the file again on each call, so it reports the disk's contents.
    QString value(const char16_t* section, const char16_t* key)
    {
        IniFile ini(path);
        ini.load();
        return ini.value(QString::fromUtf16(section), QString::fromUtf16(key));
    }
};

} // namespace

TEST(BackupSchedule, LoadsClampsAndSaysSo)
{
    // Hours are clamped to 1..999 and fall back to 6 when missing or not a number. Days are
    // clamped to 0..999, so -4 becomes 0 and x1 gives 0.
    const struct
    {
        QByteArray file;
        int horas;
        int dias;
    } cases[] = {
        {"", 6, 0}, // no file: the window's defaults
        {"[QtdeHorasBKP]\nHorasBKP=0\n", 1, 0},
        {"[QtdeHorasBKP]\nHorasBKP=abc\n[QtdeDiasBKP]\nDiasBKP=x1\n", 6, 0},
        {"[QtdeHorasBKP]\nHorasBKP=1000\n[QtdeDiasBKP]\nDiasBKP=-4\n", 999, 0},
        {"[QtdeHorasBKP]\nHorasBKP=2\n[QtdeDiasBKP]\nDiasBKP=30\n", 2, 30},
        {"[QtdeDiasBKP]\nDiasBKP=1000\n", 6, 999},
    };
    for (const auto& c : cases) {
        Fixture f;
        if (!c.file.isEmpty())
            f.write(c.file);
        BackupSchedule schedule(f.path);
        int changes = 0;
        // changed fires exactly once per LerINI, even when there is no file at all.
        QObject::connect(&schedule, &BackupSchedule::changed, [&changes] { ++changes; });
        schedule.LerINI();
        EXPECT_EQ(schedule.horasBkp(), c.horas) << c.file.constData();
        EXPECT_EQ(schedule.diasBkp(), c.dias) << c.file.constData();
        // The period is hours times 3,600,000 ms; for example, 6 hours is 21,600,000.
        EXPECT_EQ(schedule.periodMs(), quint32(c.horas) * 3600000u);
        EXPECT_EQ(changes, 1);
    }
}

TEST(BackupSchedule, LoadingNeverWritesTheFile)
{
    Fixture f;
    BackupSchedule schedule(f.path);
    schedule.LerINI();
    // Reading a missing file must not create it.
    EXPECT_FALSE(QFileInfo::exists(f.path));

    f.write("[QtdeHorasBKP]\nHorasBKP=0\n");
    schedule.LerINI();
    // The schedule holds 1 while the file still reads 0.
    EXPECT_EQ(f.value(u"QtdeHorasBKP", u"HorasBKP"), QStringLiteral("0")); // clamped in memory only
}

TEST(BackupSchedule, ChangeStoresBothValuesAndSurvivesRestart)
{
    Fixture f;
    {
        BackupSchedule schedule(f.path);
        schedule.LerINI();
        // Both keys are written even though the hours stayed at 6.
        schedule.seBKPChange(6, 30); // spDias changed from 0 to 30
        EXPECT_EQ(f.value(u"QtdeHorasBKP", u"HorasBKP"), QStringLiteral("6"));
        EXPECT_EQ(f.value(u"QtdeDiasBKP", u"DiasBKP"), QStringLiteral("30"));
        schedule.seBKPChange(2, 30);
        // The period follows a change at once, without another LerINI.
        EXPECT_EQ(schedule.periodMs(), 2u * 3600000u);
    }
    // A new object on the same path stands in for a restart and gets its values only from the
    // file.
    BackupSchedule schedule(f.path);
    schedule.LerINI();
    EXPECT_EQ(schedule.horasBkp(), 2);
    EXPECT_EQ(schedule.diasBkp(), 30);
    EXPECT_EQ(schedule.periodMs(), 7200000u);
}
