/*
 * Tests the retention of backup files through deleteOldBackupFiles, newestBackups and the file
 * dates read by ObterDatasArquivo. Each folder test builds a temporary backup folder through
 * TestServices and pins the clock to now. It gives every file a modification time relative to that
 * moment, runs the deletion, then compares the names left and the last log line. The files of one
 * backup share a database name and stamp. The expectations show that a backup is deleted only as a
 * whole, and that the newest backup of each database, chosen by the date in its stamp, stays.
 */
#include "backup/Retention.h"

#include "backup/BackupCycle.h"
#include "backup/BackupFiles.h"
#include "core/Errors.h"
#include "helpers/BackupFixture.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

TEST(Retention, DeletesOnlyFilesOlderThanTheDaysAndNeverTheLastBackupOfADatabase)
{
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 minute = 60, hour = 3600, day = 86400;
    // Name and age of each entry of the backup folder.
    const QList<std::pair<QString, qint64>> files{
        {u"velho.txt"_s, 5 * day + minute},
        {u"novo.txt"_s, 4 * day + 23 * hour},
        {u".oculto"_s, 6 * day},
        {u"sub/antigo.sql"_s, 40 * day},
        {u"loja_31122024_000000_backup.7z"_s, 11 * day},
        {u"loja_31122024_000000_backup.manifest.json"_s, 11 * day},
        // A backup goes whole: not while one of its files is young.
        {u"loja_30122024_000000_backup.sql"_s, 12 * day},
        {u"loja_30122024_000000_backup.manifest.json"_s, 12 * day},
        {u"loja_30122024_000000_backup.7z"_s, 4 * day},
        {u"loja_01012025_000000_backup.7z"_s, 10 * day}, // the newest backup of loja
        {u"loja_01012025_000000_backup.sql"_s, 10 * day},
        {u"loja_01012025_000000_backup.manifest.json"_s, 10 * day},
    };
    struct Case
    {
        int days;
        QStringList deleted;
        QString line;
    };
    // Each case gives the days passed and the files expected gone. With 0 and 4 days nothing goes,
    // although several files are older than four days. With 5, velho.txt at 5 days plus a minute
    // goes but novo.txt at 4 days 23 hours stays, and the hidden file goes. The 11-day loja backup
    // goes whole, while the 12-day one stays because its 7z is only 4 days old. With 30 nothing
    // outside sub is old enough.
    for (const Case& c : {
             Case{0, {}, u"Nenhum Arquivo antigo apagado: "_s},
             Case{4, {}, u"Nenhum Arquivo antigo apagado: "_s},
             Case{5,
                  {u".oculto"_s, u"loja_31122024_000000_backup.7z"_s,
                   u"loja_31122024_000000_backup.manifest.json"_s, u"velho.txt"_s},
                  u"Arquivos antigos apagados: "_s},
             Case{30, {}, u"Nenhum Arquivo antigo apagado: "_s},
         }) {
        SCOPED_TRACE(c.days);
        QTemporaryDir dir(testTempTemplate());
        Connection none{ConnectionSettings{}};
        TestServices services(none, dir.path());
        services.clock.set(now);
        const QString folder = backupFolder(services.paths);
        for (const auto& [name, age] : files) {
            writeFile(folder + name, "x");
            setModified(folder + name, now.addSecs(-age));
        }
        // sub is dated 40 days back too, yet both it and the file inside it stay in every case.
        setModified(folder + u"sub"_s, now.addDays(-40));

        deleteOldBackupFiles(services.context, c.days);

        // Entries of sub get a sub/ prefix so they compare with the names listed in files.
        QStringList left = entries(folder);
        for (const QString& name : entries(folder + u"sub"_s))
            left.append(u"sub/"_s + name);
        QStringList kept{u"sub"_s};
        for (const auto& [name, age] : files) {
            if (!c.deleted.contains(name))
                kept.append(name);
        }
        kept.sort();
        left.sort();
        EXPECT_EQ(left, kept);
        // The last log line is the case's message followed by the pinned now, written in the
        // services' date and time format.
        EXPECT_EQ(services.log.lines().last(), c.line + services.formats.dateTime(now));
    }
}

TEST(Retention, CleansTheFolderBkpTxtMovesTheBackupsTo)
{
    const QDateTime now = QDateTime::currentDateTime();
    QTemporaryDir dir(testTempTemplate());
    Connection none{ConnectionSettings{}};
    TestServices services(none, dir.path());
    services.clock.set(now);
    // bkp.txt names another folder, with a trailing \r\n. The backups then live under that
    // folder's bkp/bkp/, which the assert confirms before any file is written.
    writeFile(services.paths.bkpFile(u"bkp.txt"_s), (dir.path() + u"/copias/\r\n"_s).toUtf8());
    const QString folder = dir.path() + u"/copias/bkp/bkp/"_s;
    ASSERT_EQ(backupFolder(services.paths), folder);
    // Last round's names and today's, of one database, side by side.
    const QList<std::pair<QString, int>> files{
        {u"loja@002d2_20122024_000000_backup.sql"_s, 20},
        {u"loja@002d2_20122024_000000_backup.7z"_s, 20},
        {u"loja@002d2_20122024_000000_backup.manifest.json"_s, 20},
        {u"loja-2_01012025_000000_backup.7z"_s, 10}, // the newest backup of loja-2
        {u"loja-2_01012025_000000_backup.manifest.json"_s, 10},
        {u"notas.txt"_s, 30},
    };
    for (const auto& [name, days] : files) {
        writeFile(folder + name, "x");
        setModified(folder + name, now.addDays(-days));
    }

    // With 5 days, the 20-day loja@002d2 backup goes whole, since loja-2 is the same database with
    // a newer stamp, and the 30-day notas.txt goes as well. The 10-day loja-2 backup stays as the
    // newest.
    deleteOldBackupFiles(services.context, 5);

    EXPECT_EQ(entries(folder), (QStringList{u"loja-2_01012025_000000_backup.7z"_s,
                                            u"loja-2_01012025_000000_backup.manifest.json"_s}));
    EXPECT_EQ(services.log.lines().last(), u"Arquivos antigos apagados: "_s + services.formats.dateTime(now));
}

TEST(Retention, TheNewestBackupOfEachDatabaseGoesByTheDateInItsStamp)
{
    const QStringList names{u"a_31122024_235959_backup.sql"_s, u"a_01012025_000000_backup.7z"_s,
                            u"a_01012025_000000_backup.sql"_s, u"a_01012025_000000_backup.manifest.json"_s,
                            u"a_31122024_235959_backup.manifest.json"_s, u"b_x_02012024_101010_backup.rar"_s,
                            u"b_01022024_000000_backup.sql"_s, u"notas.txt"_s,
                            u"c_99992025_000000_backup.sql"_s, u"d_01012025_000000_backup.sql.part"_s,
                            // One database under last round's name and today's: one newest.
                            u"e-1_01012025_000000_backup.7z"_s, u"e@002d1_02012025_000000_backup.7z"_s,
                            u"f.g_02012025_000000_backup.7z"_s, u"f@002eg_01012025_000000_backup.7z"_s};
    // a's stamps compare by date, so the later day wins even though its text sorts first. b_x and
    // b are separate databases. c's stamp is not a valid date and d ends in .part, so neither
    // appears. e-1 and e@002d1 count as one database, as do f.g and f@002eg, and only the later
    // stamp of each is kept.
    const QSet<QString> expected{u"a_01012025_000000_backup.7z"_s,
                                 u"a_01012025_000000_backup.sql"_s,
                                 u"a_01012025_000000_backup.manifest.json"_s,
                                 u"b_x_02012024_101010_backup.rar"_s,
                                 u"b_01022024_000000_backup.sql"_s,
                                 u"e@002d1_02012025_000000_backup.7z"_s,
                                 u"f.g_02012025_000000_backup.7z"_s};
    EXPECT_EQ(newestBackups(names), expected);

    // A name shortened to fit: its backups still group under one database.
    const QString shortened = fileNamePart(u"loja"_s + QString(60, u':'));
    // fileNamePart cuts the long name. Both stamps share the cut name, so only the later one joins
    // the newest set.
    EXPECT_EQ(newestBackups(names + QStringList{shortened + u"_02012025_000000_backup.7z"_s,
                                                shortened + u"_01012025_000000_backup.7z"_s}),
              expected + QSet<QString>{shortened + u"_02012025_000000_backup.7z"_s});
}

TEST(Retention, FileDatesHaveTheTwoSecondResolutionOfAPackedDate)
{
    QTemporaryDir dir(testTempTemplate());
    const QString file = dir.filePath(u"a.sql"_s);
    writeFile(file, "x");
    setModified(file, QDateTime(QDate(2024, 3, 5), QTime(10, 0, 3, 700)));
    // The 3.7-second mark reads back as 2 seconds, rounded down to an even second, and a missing
    // file throws Error.
    EXPECT_EQ(ObterDatasArquivo(file), QDateTime(QDate(2024, 3, 5), QTime(10, 0, 2)));
    EXPECT_THROW(ObterDatasArquivo(dir.filePath(u"nao-existe.sql"_s)), Error);
}
