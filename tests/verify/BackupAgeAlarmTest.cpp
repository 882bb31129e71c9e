#include "verify/BackupAgeAlarm.h"

#include "backup/BackupFileName.h"
#include "backup/BackupManifest.h"
#include "config/Paths.h"
#include "core/FirstSeen.h"
#include "core/JobStateFile.h"
#include "core/StateSection.h"
#include "helpers/BackupFixture.h"
#include "helpers/SmtpPeer.h"
#include "mail/PlainAlertMemo.h"
#include "mail/SmtpSender.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

namespace {

// A complete backup of `database` whose dump ended at `end`, its script at `script`.
void writeBackup(const QString& script, const QString& database, const QDateTime& end)
{
    writeFile(script, "-- Dump completed\n");
    BackupManifest m;
    m.database = database;
    m.dumpStart = end.addSecs(-60);
    m.dumpEnd = end;
    m.script = QFileInfo(script).fileName();
    m.sha256 = QByteArray(64, 'a');
    m.write(BackupManifest::pathFor(script));
}

void writeBackup(const BackupRig& rig, const QString& database, const QDateTime& end)
{
    writeBackup(rig.scriptOf(database, end), database, end);
}

} // namespace

TEST(BackupAgeAlarm, TheLimitIsTwoPeriodsAndNeverBelowADayAndTwoHours)
{
    for (const auto& [hours, limit] : {std::pair{1, 26}, {6, 26}, {13, 26}, {24, 48}})
        EXPECT_EQ(BackupAgeAlarm::limitHours(hours), limit) << hours;
}

TEST(BackupAgeAlarm, ALateBackupIsAlertedOnceADayUntilAFreshOneArrives)
{
    BackupServer server;
    const QString late = server.create(u"atrasado"_s, ScratchDatabase::Schema::Shop);
    const QString none = server.create(u"sem"_s);
    BackupRig rig(server.login(late));
    AlertMailbox mailbox(rig);
    auto& [peer, sender, memo] = mailbox;
    BackupAgeAlarm alarm(rig.ctx(), sender, memo);
    const QDateTime start = rig.services.clock.now();
    // The agent has watched both for longer than the limit.
    updateStateSection(rig.services.paths.stateFile(), FirstSeen::section, [&](QJsonObject& s) {
        s.insert(none, start.addSecs(-27 * 3600).toString(Qt::ISODate));
        s.insert(late, start.addSecs(-40 * 3600).toString(Qt::ISODate));
    });
    writeBackup(rig, late, start.addSecs(-27 * 3600));
    writeBackup(rig, late, start.addSecs(-30 * 3600));

    EXPECT_EQ(alarm.check(6), (QStringList{late, none}));
    QList<DeliveredMail> mails = peer.delivered();
    ASSERT_EQ(mails.size(), 2);
    EXPECT_EQ(mails[0].first(u"subject"_s), u"Backup com problema: "_s + late);
    EXPECT_TRUE(mails[0].body().startsWith(u"O backup completo mais novo do banco "_s + late + u" é de "_s +
                                           rig.services.formats.dateTime(start.addSecs(-27 * 3600))))
        << mails[0].body().toStdString();
    EXPECT_EQ(mails[1].first(u"subject"_s), u"Backup com problema: "_s + none);

    // Every hour of the same day: still late, no second mail.
    for (int hour = 1; hour <= 3; ++hour) {
        rig.services.clock.advanceHours(1);
        EXPECT_EQ(alarm.check(6), (QStringList{late, none}));
    }
    EXPECT_EQ(peer.delivered().size(), 2);

    // A fresh backup clears the state of its database; the other stays late.
    writeBackup(rig, late, rig.services.clock.now());
    EXPECT_EQ(alarm.check(6), QStringList{none});
    const QJsonObject state = readStateSection(rig.services.paths.stateFile(), u"alarmeIdade"_s);
    EXPECT_FALSE(state.contains(late));
    EXPECT_EQ(state[none].toString(), rig.services.clock.now().date().toString(Qt::ISODate));
    EXPECT_EQ(peer.delivered().size(), 2);

    // The next day the late one is alerted again.
    rig.services.clock.advanceHours(24);
    writeBackup(rig, late, rig.services.clock.now());
    EXPECT_EQ(alarm.check(6), QStringList{none});
    EXPECT_EQ(peer.delivered().size(), 3);
}

// Day one: nothing is late before its first backup was due. The databases
// the agent sees are recorded; once it has watched one without a backup for
// longer than the limit, that one gets its alert, once a day.
TEST(BackupAgeAlarm, AFreshInstallationSendsNoAlarmUntilItWatchedLongerThanTheLimit)
{
    BackupServer server;
    const QString shop = server.create(u"loja"_s, ScratchDatabase::Schema::Shop);
    const QString other = server.create(u"outra"_s);
    BackupRig rig(server.login(shop));
    AlertMailbox mailbox(rig);
    auto& [peer, sender, memo] = mailbox;
    BackupAgeAlarm alarm(rig.ctx(), sender, memo);
    const QDateTime start = rig.services.clock.now();

    EXPECT_EQ(alarm.check(6), QStringList());
    const QHash<QString, QDateTime> seen = FirstSeen::read(rig.services.paths.stateFile());
    EXPECT_EQ(seen.value(shop), start);
    EXPECT_EQ(seen.value(other), start);
    // Every hour up to the limit of 26 hours: still nothing.
    for (int hour = 1; hour <= 26; ++hour) {
        rig.services.clock.advanceHours(1);
        EXPECT_EQ(alarm.check(6), QStringList()) << hour;
    }
    // The shop's backups ran; the other database's never did.
    writeBackup(rig, shop, rig.services.clock.now().addSecs(-3600));
    rig.services.clock.advanceHours(1);
    EXPECT_EQ(alarm.check(6), QStringList{other});
    rig.services.clock.advanceHours(1);
    EXPECT_EQ(alarm.check(6), QStringList{other});
    QList<DeliveredMail> mails = peer.delivered();
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0].first(u"subject"_s), u"Backup com problema: "_s + other);
    EXPECT_EQ(FirstSeen::read(rig.services.paths.stateFile()).value(other), start);

    // The shop's backups stop: a day and more later it is late too, alerted
    // once that day, like the other one again.
    rig.services.clock.advanceHours(26);
    EXPECT_EQ(alarm.check(6), (QStringList{shop, other}));
    rig.services.clock.advanceHours(1);
    EXPECT_EQ(alarm.check(6), (QStringList{shop, other}));
    EXPECT_EQ(peer.delivered().size(), 3);
}

// Backups run only where the server is this machine: elsewhere no check, no
// record and no mail.
TEST(BackupAgeAlarm, ARemoteServerIsNotChecked)
{
    ConnectionSettings remote;
    remote.server = u"servidor-da-loja"_s;
    remote.database = u"loja"_s;
    BackupRig rig(remote);
    AlertMailbox mailbox(rig);
    auto& [peer, sender, memo] = mailbox;
    BackupAgeAlarm alarm(rig.ctx(), sender, memo);
    EXPECT_FALSE(alarm.applies());
    rig.services.clock.advanceHours(100);
    EXPECT_EQ(alarm.check(6), QStringList());
    EXPECT_FALSE(QFileInfo::exists(rig.services.paths.stateFile()));
    EXPECT_TRUE(peer.delivered().isEmpty());
}

TEST(BackupAgeAlarm, LooksWhereBkpTxtMovesTheBackupsUnderTodaysAndLastRoundsNames)
{
    BackupServer server;
    const QString late = server.create(u"loja-2"_s);
    const QString fresh = server.create(u"loja.3"_s);
    BackupRig rig(server.login(late));
    AlertMailbox mailbox(rig);
    auto& [peer, sender, memo] = mailbox;
    writeFile(rig.services.paths.bkpFile(u"bkp.txt"_s), (rig.root() + u"/copias/"_s).toUtf8());
    const QString folder = rig.root() + u"/copias/bkp/bkp/"_s;
    const QDateTime now = rig.services.clock.now();
    const QString stamp = u"_%1_backup.sql"_s;
    // loja-2's last backup, late, under last round's name; loja.3's under today's.
    writeBackup(folder + QString(late).replace(u"-"_s, u"@002d"_s) +
                    stamp.arg(backupStamp(now.addSecs(-30 * 3600))),
                late, now.addSecs(-30 * 3600));
    writeBackup(folder + fresh + stamp.arg(backupStamp(now.addSecs(-3600))), fresh, now.addSecs(-3600));
    // A fresh backup left in the folder the dumps no longer go to counts for nothing.
    writeBackup(rig, late, now);

    EXPECT_EQ(BackupAgeAlarm(rig.ctx(), sender, memo).check(6), QStringList{late});
    EXPECT_EQ(rig.services.log.lines()
                  .filter(u"O backup completo mais novo do banco "_s + late + u" é de "_s +
                          rig.services.formats.dateTime(now.addSecs(-30 * 3600)))
                  .size(),
              1)
        << rig.services.log.lines().join(u'\n').toStdString();
}

// One backup made while the clock ran 400 days ahead must not make the
// database look fresh until then: it is named, and the newest backup not in
// the future decides.
TEST(BackupAgeAlarm, ABackupFromTheFutureIsNamedAndNotTrusted)
{
    BackupServer server;
    const QString shop = server.create(u"loja"_s, ScratchDatabase::Schema::Shop);
    BackupRig rig(server.login(shop));
    AlertMailbox mailbox(rig);
    auto& [peer, sender, memo] = mailbox;
    BackupAgeAlarm alarm(rig.ctx(), sender, memo);
    const QDateTime now = rig.services.clock.now();
    updateStateSection(rig.services.paths.stateFile(), FirstSeen::section,
                       [&](QJsonObject& s) { s.insert(shop, now.addDays(-10).toString(Qt::ISODate)); });
    writeBackup(rig, shop, now.addSecs(-30 * 3600));
    const QDateTime future = now.addDays(400);
    writeBackup(rig, shop, future);

    EXPECT_EQ(alarm.check(6), QStringList{shop});
    const QList<DeliveredMail> mails = peer.delivered();
    ASSERT_EQ(mails.size(), 1);
    const QString line = u"O backup completo mais novo do banco "_s + shop + u" é de "_s +
                         rig.services.formats.dateTime(now.addSecs(-30 * 3600)) +
                         u", há mais de 26 horas. Há um backup com data futura ("_s +
                         rig.services.formats.dateTime(future.addSecs(-60)) + u")"_s;
    EXPECT_TRUE(mails[0].body().startsWith(line)) << mails[0].body().toStdString();
    EXPECT_EQ(rig.services.log.lines().filter(line).size(), 1)
        << rig.services.log.lines().join(u'\n').toStdString();

    // A fresh backup is trusted as before; the one from the future changes nothing.
    writeBackup(rig, shop, now.addSecs(-3600));
    EXPECT_EQ(alarm.check(6), QStringList());
    // A stamp up to a day ahead is a clock a little off, not a backup from the future.
    rig.services.clock.advanceHours(30);
    writeBackup(rig, shop, rig.services.clock.now().addSecs(23 * 3600));
    EXPECT_EQ(alarm.check(6), QStringList());
}
