// restic as the agent runs it, and the pieces of [Remoto] it is given.
#include "offsite/Restic.h"

#include "config/IniFile.h"
#include "core/StateSection.h"
#include "helpers/Fakes.h"
#include "offsite/OffsiteCopy.h"
#include "offsite/OffsiteUpkeep.h"
#include "offsite/RemoteSettings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

namespace {

RemoteSettings readSettings(const QString& text)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"s.ini"_s);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text.toUtf8());
    file.close();
    return RemoteSettings::readFile(path);
}

} // namespace

TEST(RemoteSettings, ReadsTheSectionWithItsDefaults)
{
    const RemoteSettings none = readSettings(u"[Remoto]\nRepositorio=\n"_s);
    EXPECT_FALSE(none.enabled());
    EXPECT_EQ(none.limitMs, 2 * 3600 * 1000);
    EXPECT_EQ(none.daily, 14);
    EXPECT_EQ(none.weekly, 8);
    EXPECT_EQ(none.monthly, 12);
    EXPECT_EQ(none.checkShare, u"5%"_s);

    const RemoteSettings set = readSettings(
        u"[Remoto]\nRepositorio=s3:https://s3.example/b\nSenhaArquivo=/x/p\nDiarios=3\nVerificar=--read-data\n"_s);
    EXPECT_TRUE(set.enabled());
    EXPECT_EQ(set.daily, 3);
    EXPECT_EQ(set.checkShare, u"5%"_s) << "an option in disguise keeps the default";

    const struct
    {
        const char* text;
        qint64 ms;
    } limits[] = {{"90", 90 * 60000},    {"30s", 30000}, {"2h", 7200000},
                  {"45min", 45 * 60000}, {"x", 0},       {"", 0}};
    for (const auto& limit : limits)
        EXPECT_EQ(RemoteSettings::parseLimit(QString::fromLatin1(limit.text)), limit.ms) << limit.text;
}

TEST(Restic, EnvironmentLinesAndTheSftpCommand)
{
    QString error;
    const auto lines =
        Restic::environmentLines("# S3\nAWS_ACCESS_KEY_ID=abc\n\nAWS_SECRET_ACCESS_KEY = x=y\n", &error);
    EXPECT_TRUE(error.isEmpty());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.at(1).first, u"AWS_SECRET_ACCESS_KEY"_s);
    EXPECT_EQ(lines.at(1).second, u"x=y"_s);
    EXPECT_TRUE(Restic::environmentLines("OK=1\nsegredo-sem-nome\n", &error).isEmpty());
    EXPECT_EQ(error, u"linha 2 não é NOME=valor"_s);

    RemoteSettings s;
    s.repository = u"sftp:loja@nas:/srv/restic"_s;
    EXPECT_TRUE(Restic::sftpOptions(s).isEmpty()) << "without [Remoto] Ssh restic's own ssh call";
    s.sshConfig = u"/etc/sentinora/ssh_config"_s;
    const QStringList options = Restic::sftpOptions(s);
    ASSERT_EQ(options.size(), 2);
    EXPECT_TRUE(options.at(1).startsWith(u"sftp.command=ssh -F /etc/sentinora/ssh_config "_s));
    EXPECT_TRUE(options.at(1).endsWith(u" loja@nas -s sftp"_s));
    EXPECT_TRUE(options.at(1).contains(u"ConnectTimeout="_s));
    s.repository = u"sftp://loja@nas:2222//srv/restic"_s;
    EXPECT_TRUE(Restic::sftpOptions(s).at(1).endsWith(u" -p 2222 loja@nas -s sftp"_s));
}

TEST(OffsiteCopy, SummaryAndTheRepositoryAsShown)
{
    const CopySummary summary =
        OffsiteCopy::parseSummary("{\"message_type\":\"status\",\"percent_done\":1}\n"
                                  "{\"message_type\":\"summary\",\"data_added\":589609,\"total_duration\":0."
                                  "28,\"snapshot_id\":\"822a4cf8\"}\n");
    EXPECT_EQ(summary.snapshot, u"822a4cf8"_s);
    EXPECT_EQ(summary.bytesAdded, 589609);
    EXPECT_TRUE(OffsiteCopy::parseSummary("Fatal: wrong password or no key found\n").snapshot.isEmpty());
    EXPECT_EQ(OffsiteCopy::shown(u"rest:https://loja:s3gredo@nas:8000/repo"_s),
              u"rest:https://loja:***@nas:8000/repo"_s);
    EXPECT_EQ(OffsiteCopy::shown(u"/mnt/disco2/restic"_s), u"/mnt/disco2/restic"_s);
}

TEST(Restic, RefusesPasswordAndEnvironmentFilesOthersCanRead)
{
    QTemporaryDir dir;
    RemoteSettings s;
    s.repository = dir.filePath(u"repo"_s);
    s.passwordFile = dir.filePath(u"senha"_s);
    QFile password(s.passwordFile);
    ASSERT_TRUE(password.open(QIODevice::WriteOnly));
    password.write("x\n");
    password.close();
    password.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    const Restic open(s, {});
    EXPECT_TRUE(open.problem().contains(u"SenhaArquivo pode ser lido por outros"_s))
        << open.problem().toStdString();
    password.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_TRUE(Restic(s, {}).problem().isEmpty()) << Restic(s, {}).problem().toStdString();
    s.environmentFile = dir.filePath(u"nenhum"_s);
    EXPECT_TRUE(Restic(s, {}).problem().contains(u"Ambiente não pode ser lido"_s));
}

// The agent's window waits for nothing: while restic waits on a host that
// never answers, the window breathes, and the limit ends the run.
TEST(Restic, AHungRepositoryEndsAtTheLimitWhileTheWindowBreathes)
{
    QTemporaryDir dir;
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    silent.pauseAccepting();
    RemoteSettings s;
    // restic's REST backend on a server that takes the connection and
    // never answers.
    s.repository = u"rest:http://127.0.0.1:%1/"_s.arg(silent.serverPort());
    s.passwordFile = dir.filePath(u"senha"_s);
    QFile password(s.passwordFile);
    ASSERT_TRUE(password.open(QIODevice::WriteOnly));
    password.write("x\n");
    password.close();
    password.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    s.limitMs = 2000;
    const Restic restic(s, dir.filePath(u"cache"_s));
    ASSERT_TRUE(restic.problem().isEmpty()) << restic.problem().toStdString();
    CountingYield yield;
    QElapsedTimer elapsed;
    elapsed.start();
    const ResticRun run = restic.run({u"snapshots"_s}, &yield);
    EXPECT_TRUE(run.timedOut);
    EXPECT_LT(elapsed.elapsed(), 10000);
    EXPECT_GT(yield.count, 40) << "the window breathed every few milliseconds";
    EXPECT_EQ(run.failure(s.limitMs), u"o restic não terminou em 2 s e foi interrompido"_s);
}

TEST(OffsiteUpkeep, TheCleanUpIsDueDailyAndTheCheckWeekly)
{
    QTemporaryDir dir;
    const QString state = dir.filePath(u"estado.json"_s);
    const QDateTime now(QDate(2026, 5, 10), QTime(4, 0));
    // A new installation: no copy yet, so no repository to clean or check.
    for (const QString& step :
         {OffsiteUpkeep::forgetStep, OffsiteUpkeep::checkStep, OffsiteUpkeep::verifyStep})
        EXPECT_FALSE(OffsiteUpkeep::due(state, step, now)) << step.toStdString();
    updateStateSection(state, OffsiteCopy::stateSection, [&](QJsonObject& s) {
        s.insert(u"bancos"_s, QJsonObject{{u"loja"_s, QJsonObject{{u"hora"_s, now.toString(Qt::ISODate)}}}});
    });
    EXPECT_TRUE(OffsiteUpkeep::due(state, OffsiteUpkeep::forgetStep, now));
    EXPECT_TRUE(OffsiteUpkeep::due(state, OffsiteUpkeep::checkStep, now));
    const auto record = [&](const QString& step, const QDateTime& time, const QDateTime& good) {
        updateStateSection(state, OffsiteCopy::stateSection, [&](QJsonObject& s) {
            s.insert(step, QJsonObject{{u"hora"_s, time.toString(Qt::ISODate)},
                                       {u"ultimaBoa"_s, good.toString(Qt::ISODate)}});
        });
    };
    record(OffsiteUpkeep::forgetStep, now.addSecs(-3600), now.addSecs(-3600));
    EXPECT_FALSE(OffsiteUpkeep::due(state, OffsiteUpkeep::forgetStep, now));
    EXPECT_TRUE(OffsiteUpkeep::due(state, OffsiteUpkeep::forgetStep, now.addDays(1)));
    record(OffsiteUpkeep::checkStep, now.addDays(-2), now.addDays(-2));
    EXPECT_FALSE(OffsiteUpkeep::due(state, OffsiteUpkeep::checkStep, now));
    EXPECT_TRUE(OffsiteUpkeep::due(state, OffsiteUpkeep::checkStep, now.addDays(5)));
    // A failed check is tried again the next day, not the next hour.
    record(OffsiteUpkeep::checkStep, now.addSecs(-60), now.addDays(-9));
    EXPECT_FALSE(OffsiteUpkeep::due(state, OffsiteUpkeep::checkStep, now));
    EXPECT_TRUE(OffsiteUpkeep::due(state, OffsiteUpkeep::checkStep, now.addDays(1)));
}

// What restic 0.14 writes when another run holds the repository: the reason
// keeps who holds it and since when, not the advice line after them. Newer
// versions put "Fatal: " in front of the same line.
TEST(Restic, ALockHeldElsewhereSaysWhoHoldsIt)
{
    ResticRun run;
    run.started = true;
    run.exitCode = 1;
    run.err = u"unable to create lock in backend: repository is already locked by PID 24026 on outro-pc "
              "by root (UID 0, GID 0)\nlock was created at 2026-12-14 21:06:29 (2.95300538s ago)\n"
              "storage ID a1700879\nthe `unlock` command can be used to remove stale locks"_s;
    EXPECT_EQ(run.failure(60000),
              u"unable to create lock in backend: repository is already locked by PID 24026 on outro-pc by "
              "root (UID 0, GID 0); lock was created at 2026-12-14 21:06:29 (2.95300538s ago)"_s);
    EXPECT_FALSE(run.cannotOpen()) << "the repository opened; someone else has it";
    run.err = u"Fatal: unable to create lock in backend: repository is already locked exclusively by PID 7 "
              "on nas by backup (UID 1000, GID 1000)\nlock was created at 2026-12-14 03:00:01 (5h0m0s ago)\n"
              "storage ID 5f4c1e27\nthe `unlock` command can be used to remove stale locks"_s;
    EXPECT_TRUE(
        run.failure(60000).startsWith(u"Fatal: unable to create lock in backend: repository is already "
                                      "locked exclusively by PID 7 on nas by backup"_s))
        << run.failure(60000).toStdString();
    run.err = u"Fatal: wrong password or no key found"_s;
    EXPECT_TRUE(run.cannotOpen());
    run.err = u"Fatal: unable to open config file: stat /x/config: no such file or directory\n"
              "Is there a repository at the following location?\n/x"_s;
    EXPECT_TRUE(run.cannotOpen());
    EXPECT_EQ(run.failure(60000),
              u"Fatal: unable to open config file: stat /x/config: no such file or directory"_s);
}
