// sentinoractl's "suporte" and "vigia" jobs, run as an operator runs them:
// the real program, the private database server, the https test server.
#include "HttpsTestServer.h"
#include "helpers/QtPrinters.h"
#include "helpers/TestFiles.h"
#include "helpers/TestServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;

namespace {

// For a folder the test user owns with mode 0700, `QFileInfo` reports both the owner flags and the
// matching user flags, so both sets are expected.
constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                         QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;

// sentinoractl installed in a folder of its own, with its settings and a
// fresh "C:" tree beside it: the root alone, without "corvale" or "programas".
struct Installation
{
    // Members are built in declaration order: the temporary folder, the https server, then the
    // database. That is why the body can already read `server.baseUrl()` and the database
    // settings.
    Installation()
    {
        QDir().mkpath(programDir());
        QDir().mkpath(dir.filePath(QStringLiteral("c")));
        // The built binary is copied into a folder of its own, so the tests can check that nothing
        // gets written beside it.
        const QString built = QStringLiteral(SENTINORA_BINARY_DIR "/src/cli/sentinoractl");
        EXPECT_TRUE(QFile::copy(built, sentinoractl())) << built.toStdString();
        const ConnectionSettings db = database.settings();
        // This is the settings file. [Conexao] points at the scratch database. [Download] points
        // at the test server and its CA. [Sistema] Raiz points at the fresh "c" folder.
        const QString ini =
            QStringLiteral("[Conexao]\nServidor=%1\nPorta=%2\nSocket=%3\nUsuario=%4\nSenha=%5\n"
                           "Banco=%6\n[Download]\nEndereco=%7\nCA=%8\n[Sistema]\nRaiz=%9\n")
                .arg(db.server, QString::number(db.port), db.socket, db.user, db.password, db.database,
                     server.baseUrl(), server.caFile(), dir.filePath(QStringLiteral("c")));
        EXPECT_TRUE(writeFile(config(), ini.toUtf8()));
        // Permissions are set after writing, leaving the settings file readable and writable by
        // its owner only.
        QFile::setPermissions(config(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // The program's own folder (/usr/bin when installed).
    QString programDir() const { return dir.filePath(QStringLiteral("programa")); }
    QString sentinoractl() const { return programDir() + QStringLiteral("/sentinoractl"); }
    // Where the maker's programs and libraries go.
    QString programs() const { return dir.filePath(QStringLiteral("c/programas")); }
    QString program(const QString& name) const { return programs() + u'/' + name; }
    QString corvale() const { return dir.filePath(QStringLiteral("c/corvale")); }
    QString corvale(const QString& name) const { return corvale() + u'/' + name; }
    QString config() const { return dir.filePath(QStringLiteral("sentinora.ini")); }

    // Runs one job; returns its exit code, with its output in `output`.
    int run(const QString& job, QByteArray& output)
    {
        QProcess process;
        // Stdout and stderr are merged, so `output` holds every line the job printed.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(sentinoractl(), {QStringLiteral("--config"), config(), job});
        // A job running past 120 s returns -1, and `output` keeps whatever it held before.
        if (!process.waitForFinished(120000))
            return -1;
        output = process.readAll();
        // A crash also gives -1, so it cannot pass for a real exit status.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // The destruction order is the reverse of declaration: the database and the server stop before
    // the folder is removed.
    QTemporaryDir dir;
    HttpsTestServer server;
    ScratchDatabase database{ScratchDatabase::Schema::Empty};
};

} // namespace

// The folders are made as the first file needs them, owner-only; the
// program's own folder receives nothing.
TEST(SentinoractlSupport, SuporteFillsInExactlyTheMissingFiles)
{
    Installation shop;
    for (const QString& name :
         {QStringLiteral("Sentinora.exe"), QStringLiteral("mysql.exe"), QStringLiteral("mysqldump.exe"),
          QStringLiteral("Kestrano.exe"), QStringLiteral("Salvanir.exe"), QStringLiteral("libeay32.dll"),
          QStringLiteral("ssleay32.dll"), QStringLiteral("libxmlsec.dll"), QStringLiteral("zlib1.dll"),
          QStringLiteral("libxslt.dll"), QStringLiteral("iconv.dll"), QStringLiteral("libxml2.dll")})
        shop.server.put(name, servedContent(name));
    QByteArray output;
    // The first run starts from a root with neither folder, so all twelve files are fetched.
    ASSERT_EQ(shop.run(QStringLiteral("suporte"), output), 0) << output.constData();
    EXPECT_EQ(QFileInfo(shop.corvale()).permissions(), ownerOnly);
    EXPECT_EQ(QFileInfo(shop.programs()).permissions(), ownerOnly);
    // The program's own folder must still hold only the copied binary.
    EXPECT_EQ(QDir(shop.programDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("sentinoractl")});
    EXPECT_EQ(shop.server.requested().size(), 12);

    // Some files are there already, the rest is removed: exactly those are
    // fetched again.
    QDir(shop.corvale()).removeRecursively();
    QDir(shop.programs()).removeRecursively();
    ASSERT_TRUE(
        writeFile(shop.corvale(QStringLiteral("Salvanir.exe")), "local manager")); // modified just now
    ASSERT_TRUE(writeFile(shop.corvale(QStringLiteral("mysql.exe")), "local mysql"));
    ASSERT_TRUE(writeFile(shop.program(QStringLiteral("zlib1.dll")), "local zlib"));

    ASSERT_EQ(shop.run(QStringLiteral("suporte"), output), 0) << output.constData();

    const QStringList corvaleFetched{QStringLiteral("mysqldump.exe"), QStringLiteral("Kestrano.exe")};
    const QStringList librariesFetched{QStringLiteral("libeay32.dll"),  QStringLiteral("ssleay32.dll"),
                                       QStringLiteral("libxmlsec.dll"), QStringLiteral("libxslt.dll"),
                                       QStringLiteral("iconv.dll"),     QStringLiteral("libxml2.dll")};
    // `mid(12)` skips the first run's requests. "Sentinora.exe" is missing yet not asked for while
    // the manager is present, so only these eight are fetched, in list order.
    EXPECT_EQ(shop.server.requested().mid(12), corvaleFetched + librariesFetched);
    for (const QString& name : corvaleFetched)
        EXPECT_EQ(readFile(shop.corvale(name)), servedContent(name)) << name.toStdString();
    for (const QString& name : librariesFetched)
        EXPECT_EQ(readFile(shop.program(name)), servedContent(name)) << name.toStdString();
    EXPECT_EQ(readFile(shop.corvale(QStringLiteral("Salvanir.exe"))), QByteArray("local manager"));
    EXPECT_EQ(readFile(shop.corvale(QStringLiteral("mysql.exe"))), QByteArray("local mysql"));
    EXPECT_EQ(readFile(shop.program(QStringLiteral("zlib1.dll"))), QByteArray("local zlib"));
    // Four files: the two local copies plus the two fetched.
    EXPECT_EQ(QDir(shop.corvale()).entryList(QDir::Files).size(), 4);
    // 1 + 6 = 7, meaning the local zlib1.dll plus the six fetched libraries.
    EXPECT_EQ(QDir(shop.programs()).entryList(QDir::Files).size(), 1 + 6); // zlib1.dll, the fetched
}

TEST(SentinoractlSupport, AFileTheServerDoesNotHaveMakesTheStatusOne)
{
    // Nothing was put on the server, so every request fails and the job must end with status 1.
    Installation shop; // the server serves nothing: every missing file fails
    QByteArray output;
    EXPECT_EQ(shop.run(QStringLiteral("suporte"), output), 1) << output.constData();
    EXPECT_TRUE(output.contains(" não baixado de https://")) << output.constData();
}

TEST(SentinoractlSupport, VigiaStartsTheMonitorFromTheProgramFolder)
{
    Installation shop;
    // The backup manager is in place, so the watchdog has nothing to fetch.
    ASSERT_TRUE(writeFile(shop.program(QStringLiteral("Salvanir.exe")), "local manager"));
    const QString marker = shop.program(QStringLiteral("monitor.started"));
    ASSERT_TRUE(writeFile(shop.program(QStringLiteral("Vigilonte.exe")),
                          QStringLiteral("#!/bin/sh\necho \"$PWD\" > '%1'\n").arg(marker).toUtf8()));
    // Without the owner's execute bit, the script could not be started.
    QFile::setPermissions(shop.program(QStringLiteral("Vigilonte.exe")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QByteArray output;
    ASSERT_EQ(shop.run(QStringLiteral("vigia"), output), 0) << output.constData();

    // The marker may appear only after the job has returned, so this polls for up to 100 × 100 ms
    // = 10 s.
    for (int i = 0; i < 100 && readFile(marker).isEmpty(); ++i)
        QThread::msleep(100);
    // The monitor must have run with the programs folder as its working directory.
    EXPECT_EQ(readFile(marker).trimmed(), shop.programs().toUtf8());
    // The manager is already there, so the job must send no request at all.
    EXPECT_EQ(shop.server.requested(), QStringList{});
}

// With no download address, the support check and the watchdog ask no
// server and print nothing; the monitor is still started.
TEST(SentinoractlSupport, EmptyAddressMeansNoDownloadAttempt)
{
    Installation shop;
    shop.server.put(QStringLiteral("Salvanir.exe"), servedContent(QStringLiteral("Salvanir.exe")));
    QString ini = QString::fromUtf8(readFile(shop.config()));
    // The regex blanks only the Endereco value; the key stays in the settings file with an empty
    // address.
    ini.replace(QRegularExpression(QStringLiteral("Endereco=[^\n]*")), QStringLiteral("Endereco="));
    ASSERT_TRUE(writeFile(shop.config(), ini.toUtf8()));
    // The marker sits outside the programs folder, so that folder holds only the monitor script.
    const QString marker = shop.dir.filePath(QStringLiteral("monitor.started"));
    ASSERT_TRUE(writeFile(shop.program(QStringLiteral("Vigilonte.exe")),
                          QStringLiteral("#!/bin/sh\necho started > '%1'\n").arg(marker).toUtf8()));
    QFile::setPermissions(shop.program(QStringLiteral("Vigilonte.exe")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    for (const QString& job : {QStringLiteral("suporte"), QStringLiteral("vigia")}) {
        QByteArray output;
        EXPECT_EQ(shop.run(job, output), 0) << output.constData();
        EXPECT_FALSE(output.contains("baixad")) << job.toStdString() << ": " << output.constData();
    }
    for (int i = 0; i < 100 && readFile(marker).isEmpty(); ++i)
        QThread::msleep(100);
    EXPECT_EQ(readFile(marker).trimmed(), QByteArray("started"));
    EXPECT_EQ(shop.server.requested(), QStringList{});
    EXPECT_FALSE(QFileInfo::exists(shop.corvale()));
    // The manager is on the server, yet with no address it must not be fetched.
    EXPECT_FALSE(QFileInfo::exists(shop.program(QStringLiteral("Salvanir.exe"))));
}
