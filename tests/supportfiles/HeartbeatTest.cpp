// The heartbeat pings: the three requests against a real loopback service,
// the failure body (the end of the log, no password), the addresses the
// settings accept, and a service that never answers holding nobody.
#include "support/Heartbeat.h"

#include "config/IniFile.h"
#include "config/MonitorSettings.h"
#include "config/SettingsCheck.h"
#include "core/Clock.h"
#include "helpers/HeartbeatPeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;

namespace {

struct FixedClock final : Clock
{
    QDateTime time = QDateTime::currentDateTime();
    QDateTime now() const override { return time; }
};

// Lets the queued failure reports reach the owner's thread.
void deliver()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

} // namespace

TEST(Heartbeat, StartSuccessAndFailureWithItsBody)
{
    const HeartbeatPeer peer;
    FixedClock clock;
    QStringList reports;
    Heartbeat beat(peer.url(), {}, {}, clock, [&](const QString& line) { reports.append(line); });
    beat.started();
    beat.succeeded();
    beat.started();
    beat.failed(
        Heartbeat::failureBody({QStringLiteral("Fazendo Backup"), QStringLiteral("Erro: disco cheio")}, {}));
    ASSERT_TRUE(beat.drain(20000));
    const QList<QJsonObject> got = peer.requests();
    ASSERT_EQ(got.size(), 4);
    const QString path = QUrl(peer.url()).path();
    EXPECT_EQ(got[0].value(QStringLiteral("path")).toString(), path + QStringLiteral("/start"));
    EXPECT_EQ(got[1].value(QStringLiteral("path")).toString(), path);
    EXPECT_EQ(got[2].value(QStringLiteral("path")).toString(), path + QStringLiteral("/start"));
    EXPECT_EQ(got[3].value(QStringLiteral("path")).toString(), path + QStringLiteral("/fail"));
    EXPECT_EQ(got[3].value(QStringLiteral("body")).toString(),
              QStringLiteral("Fazendo Backup\nErro: disco cheio"));
    deliver();
    EXPECT_EQ(reports, QStringList());
}

TEST(Heartbeat, ASilentServiceHoldsNobodyAndIsSaidOnceAnHour)
{
    const HeartbeatPeer peer(true);
    FixedClock clock;
    QStringList reports;
    QElapsedTimer leaving;
    {
        Heartbeat beat(peer.url(), {}, {1, 1}, clock, [&](const QString& line) { reports.append(line); });
        QElapsedTimer caller;
        caller.start();
        for (int i = 0; i < 10; ++i)
            beat.started();
        EXPECT_LT(caller.elapsed(), 200) << "the caller waited for the service";
        ASSERT_TRUE(beat.drain(30000));
        deliver();
        // Each ping gave up after its limit; only the first failure is said,
        // and the pings past the queue's room were dropped.
        ASSERT_EQ(reports.size(), 1);
        EXPECT_TRUE(reports[0].contains(QStringLiteral("http://127.0.0.1:"))) << reports[0].toStdString();
        EXPECT_FALSE(reports[0].contains(QStringLiteral("3f6c1e2a"))) << "the address's token was logged";
        EXPECT_LE(peer.requests().size(), int(Heartbeat::maxQueued) + 1);

        // An hour later the next failure is said again.
        clock.time = clock.time.addSecs(3601);
        beat.succeeded();
        ASSERT_TRUE(beat.drain(30000));
        deliver();
        EXPECT_EQ(reports.size(), 2);

        // Going away with a ping under way waits only for its limit.
        beat.started();
        QThread::msleep(100);
        leaving.start();
    }
    EXPECT_LT(leaving.elapsed(), 3000);
}

TEST(Heartbeat, FailureBodyKeepsTheEndWithoutSecrets)
{
    const QByteArray small = Heartbeat::failureBody(
        {QStringLiteral("login root senha s3cr3t!"), QStringLiteral("smtp: s3cr3t! e mail#9")},
        {QStringLiteral("s3cr3t!"), QStringLiteral("mail#9"), QString()});
    EXPECT_EQ(small, QByteArray("login root senha ***\nsmtp: *** e ***"));

    // Many lines of two-byte characters: the last 10 kB, starting on a
    // character, ending with the last line.
    QStringList lines;
    for (int i = 0; i < 2000; ++i)
        lines.append(QStringLiteral("linha %1 ação").arg(i));
    const QByteArray body = Heartbeat::failureBody(lines, {});
    EXPECT_LE(body.size(), Heartbeat::maxBody);
    EXPECT_GT(body.size(), Heartbeat::maxBody - 4);
    EXPECT_TRUE(body.endsWith("linha 1999 ação"));
    EXPECT_NE(uchar(body[0]) & 0xC0, 0x80);
    EXPECT_EQ(QString::fromUtf8(body).toUtf8(), body);
}

TEST(Heartbeat, AddressesTheSettingsTake)
{
    struct Case
    {
        const char* url;
        bool taken;
    };
    const Case cases[] = {
        {"https://hc-ping.example/3f6c1e2a", true},
        {"https://10.1.2.3/ping", true},
        {"http://127.0.0.1:8000/ping/x", true},
        {"http://localhost/ping", true},
        {"http://10.0.0.5/ping", true},
        {"http://172.20.1.1/ping", true},
        {"http://192.168.1.10:8000/ping", true},
        {"http://[::1]:8000/ping", true},
        {"http://[fd00::1]/ping", true},
        {"http://172.32.0.1/ping", false},
        {"http://8.8.8.8/ping", false},
        {"http://monitor.example/ping", false},
        {"ftp://10.0.0.1/ping", false},
        {"hc-ping.example/3f6c1e2a", false},
        {"", true}, // none: nothing to refuse
    };
    for (const Case& c : cases)
        EXPECT_EQ(MonitorSettings::urlProblem(QString::fromUtf8(c.url)).isEmpty(), c.taken) << c.url;
    // Said at start without the address, which is the shop's token; the
    // settings then hold no heartbeat.
    IniFile ini({});
    ini.setValue(MonitorSettings::section, QStringLiteral("Aviso"),
                 QStringLiteral("http://8.8.8.8/ping/tok9"));
    ini.setValue(MonitorSettings::section, QStringLiteral("Metricas"), QStringLiteral("relativa/pasta"));
    SettingsCheck check;
    MonitorSettings::describe(check);
    const QString problems = check.problems(ini).join(u'\n');
    EXPECT_TRUE(problems.contains(QStringLiteral("[Monitoramento] Aviso http só"))) << problems.toStdString();
    EXPECT_TRUE(problems.contains(QStringLiteral("Metricas=\"relativa/pasta\" não é um caminho absoluto")))
        << problems.toStdString();
    EXPECT_FALSE(problems.contains(QStringLiteral("tok9"))) << problems.toStdString();
    const MonitorSettings read = MonitorSettings::read(ini);
    EXPECT_TRUE(read.heartbeatUrl.isEmpty());
    EXPECT_TRUE(read.metricsFolder.isEmpty());

    EXPECT_EQ(MonitorSettings::shownUrl(QStringLiteral("https://u:p@hc.example:8443/3f6c1e2a?x=1")),
              QStringLiteral("https://hc.example:8443"));
}
