// The built agent, headless, with its wall clock jumped over the shutdown
// hour by libfaketime, as on a PC whose clock the time service sets after
// boot: the hour was never lived through, so there is no shutdown.
#include "config/IniFile.h"
#include "core/Errors.h"
#include "core/RegionalFormats.h"
#include "helpers/TestServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;

namespace {

QString libfaketime()
{
    const QDir lib(QStringLiteral("/usr/lib"));
    for (const QString& arch : lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString path = lib.filePath(arch + QStringLiteral("/faketime/libfaketimeMT.so.1"));
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        throw Error(QStringLiteral("cannot write ") + path);
}

} // namespace

TEST(ClockJump, TheAgentDoesNotShutDownWhenItsClockJumpsOverTheHour)
{
    const QString preload = libfaketime();
    ASSERT_FALSE(preload.isEmpty()) << "libfaketime is missing (Debian package faketime)";
    const ShopAccount shop(QStringLiteral("j"));

    // The agent in a folder of its own, its settings beside it; the shutdown
    // command only records that it ran.
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("app/sentinora"));
    const QString record = dir.filePath(QStringLiteral("desligou"));
    const QString runtime = dir.filePath(QStringLiteral("run"));
    QDir().mkpath(QFileInfo(program).absolutePath());
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(QFile::copy(QStringLiteral(SENTINORA_AGENT_BINARY), program));
    const ConnectionSettings db = shop.settings();
    IniFile ini(program + QStringLiteral(".ini"));
    ini.setValue(QStringLiteral("Sistema"), QStringLiteral("Raiz"), dir.filePath(QStringLiteral("c")));
    ini.setValue(QStringLiteral("Sistema"), QStringLiteral("Desligar"),
                 QStringLiteral("/usr/bin/touch ") + record);
    ini.setValue(QStringLiteral("Conexao"), QStringLiteral("Socket"), db.socket);
    ini.setValue(QStringLiteral("Conexao"), QStringLiteral("Usuario"), db.user);
    ini.setValue(QStringLiteral("Conexao"), QStringLiteral("Senha"), db.password);
    ini.setValue(QStringLiteral("Conexao"), QStringLiteral("Banco"), db.database);
    ini.save();
    writeFile(dir.filePath(QStringLiteral("app/sys.txt")), "localhost\n");

    // The hour passed an hour ago today. The agent starts on 1 January 2000
    // an hour after that hour of the day, as with an empty CMOS battery.
    const QDateTime now = QDateTime::currentDateTime();
    const QTime hour = now.time().addSecs(-3600);
    writeFile(dir.filePath(QStringLiteral("app/desliga.txt")), hour.toString(u"HH:mm:ss").toUtf8() + '\n');
    const QString clockFile = dir.filePath(QStringLiteral("relogio"));
    const QDateTime boot(QDate(2000, 1, 1), hour.addSecs(3600));
    writeFile(clockFile, '@' + boot.toString(u"yyyy-MM-dd HH:mm:ss").toUtf8() + '\n');

    QProcess agent;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char16_t* name : {u"DISPLAY", u"WAYLAND_DISPLAY", u"QT_QPA_PLATFORM"})
        env.remove(QString::fromUtf16(name));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("LD_PRELOAD"), preload);
    env.insert(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), clockFile);
    env.insert(QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1"));
    // Only the wall clock jumps, as when the time is set: timers run on.
    env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    agent.setProcessEnvironment(env);
    agent.start(program, {});
    ASSERT_TRUE(agent.waitForStarted(10000));

    QByteArray out;
    const auto waitFor = [&](const QByteArray& text, int ms) {
        QElapsedTimer timer;
        timer.start();
        while (!out.contains(text) && timer.elapsed() < ms && agent.state() == QProcess::Running) {
            agent.waitForReadyRead(200);
            out += agent.readAllStandardOutput();
        }
        return out.contains(text);
    };
    ASSERT_TRUE(waitFor("Próxima execução de desligar", 30000)) << out.constData();
    QThread::msleep(2500);        // a few ticks in 2000
    writeFile(clockFile, "+0\n"); // the time service sets the clock

    ASSERT_TRUE(waitFor("; desligamento não executado\n", 20000)) << out.constData();
    const RegionalFormats formats = RegionalFormats::system();
    const QRegularExpressionMatch line =
        QRegularExpression(QStringLiteral("horário de desligamento saltado pelo relógio: de (.+) para (.+); "
                                          "desligamento não executado\n"))
            .match(QString::fromUtf8(out));
    ASSERT_TRUE(line.hasMatch()) << out.constData();
    EXPECT_TRUE(line.captured(1).startsWith(formats.date(boot.date()))) << line.captured(0).toStdString();
    EXPECT_TRUE(line.captured(2).startsWith(formats.date(QDate::currentDate())) ||
                line.captured(2).startsWith(formats.date(QDate::currentDate().addDays(-1))))
        << line.captured(0).toStdString();

    // Timer3 would have run a minute after the hour's backup and flush: none
    // of them happens.
    EXPECT_FALSE(waitFor("flush tables", 70000)) << out.constData();
    EXPECT_EQ(agent.state(), QProcess::Running) << agent.readAllStandardError().constData();
    EXPECT_FALSE(out.contains("Fazendo Backup")) << out.constData();
    EXPECT_FALSE(QFileInfo::exists(record));
    agent.kill();
    agent.waitForFinished(10000);
}
