#include "support/SupportFiles.h"

#include "HttpsTestServer.h"
#include "db/Connection.h"
#include "helpers/Fakes.h"
#include "helpers/QtPrinters.h"
#include "support/CurlDownloader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace sentinora;
using namespace sentinora::test;

namespace {

const QStringList corvaleFiles{QStringLiteral("Sentinora.exe"), QStringLiteral("mysql.exe"),
                               QStringLiteral("mysqldump.exe"), QStringLiteral("Kestrano.exe"),
                               QStringLiteral("Salvanir.exe")};
const QStringList libraries{QStringLiteral("libeay32.dll"),  QStringLiteral("ssleay32.dll"),
                            QStringLiteral("libxmlsec.dll"), QStringLiteral("zlib1.dll"),
                            QStringLiteral("libxslt.dll"),   QStringLiteral("iconv.dll"),
                            QStringLiteral("libxml2.dll")};

QByteArray read(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

QStringList entries(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort(Qt::CaseInsensitive);
    return names;
}

int mode(const QString& path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

QStringList sorted(QStringList names)
{
    names.sort(Qt::CaseInsensitive);
    return names;
}

// A shop's server PC: the "C:" tree and the agent's program folder in a
// temporary folder, and the maker's server holding every support file. The
// root is fresh: neither "corvale" nor "programas" exists yet.
struct Shop
{
    Shop()
    {
        services.paths =
            Paths(dir.filePath(QStringLiteral("c")), dir.filePath(QStringLiteral("programa/sentinora")));
        services.settings.download.baseUrl = server.baseUrl();
        QDir().mkpath(dir.filePath(QStringLiteral("c")));
        QDir().mkpath(programDir());
        for (const QString& name : corvaleFiles + libraries)
            server.put(name, servedContent(name));
    }

    QString corvale() const { return dir.filePath(QStringLiteral("c/corvale")); }
    QString corvale(const QString& name) const
    {
        return services.paths.fromWindows(QStringLiteral("C:\\Corvale\\") + name);
    }
    // The agent's own folder (/usr/bin when installed): never written.
    QString programDir() const { return dir.filePath(QStringLiteral("programa")); }
    // Where the maker's programs and libraries go: under the root.
    QString programs() const { return dir.filePath(QStringLiteral("c/programas")); }
    QString program(const QString& name) const { return services.paths.programsFile(name); }

    // A file of the shop's own, last modified `age` before the clock's now.
    void put(const QString& path, const QByteArray& content, qint64 ageSeconds = 24 * 3600)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.flush(); // a later write would stamp the file with the real time
        ASSERT_TRUE(
            f.setFileTime(services.clock.now().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
    }

    QTemporaryDir dir;
    HttpsTestServer server;
    Connection db{ConnectionSettings{}}; // the support jobs never touch the database
    TestServices services{db};
    CurlDownloader downloader{server.caFile()};
    SupportFiles support{services.context, downloader};
};

} // namespace

// A machine without any support file, on a fresh root: the missing backup
// manager makes the requests of "Sentinora.exe" and "Salvanir.exe", every
// file lands at its own path under the root with its own content, the two
// folders are made owner-only, and the program's own folder stays as it was.
TEST(BaixarArquivosImportantes, FetchesEveryMissingFileIntoItsOwnPath)
{
    Shop shop;
    shop.services.platform.internet = false; // the check makes no Internet test

    shop.support.fetchMissing();

    EXPECT_EQ(shop.server.requested(), corvaleFiles + libraries);
    for (const QString& name : corvaleFiles)
        EXPECT_EQ(read(shop.corvale(name)), servedContent(name)) << name.toStdString();
    for (const QString& name : libraries)
        EXPECT_EQ(read(shop.program(name)), servedContent(name)) << name.toStdString();
    EXPECT_EQ(entries(shop.corvale()), sorted(corvaleFiles));
    EXPECT_EQ(entries(shop.programs()), sorted(libraries));
    EXPECT_EQ(entries(shop.programDir()), QStringList{});
    for (const QString& folder : {shop.corvale(), shop.programs()})
        EXPECT_EQ(mode(folder), 0700) << folder.toStdString();

    QStringList addresses;
    for (const QString& name : corvaleFiles + libraries)
        addresses.append(shop.server.address(name));
    EXPECT_EQ(shop.services.platform.clearedUrls, addresses);
    EXPECT_TRUE(shop.services.platform.started.isEmpty());
    EXPECT_EQ(shop.services.log.lines(), QStringList{ActivityLog::firstLine()}) << "nothing is logged";
}

TEST(BaixarArquivosImportantes, FetchesOnlyWhatIsMissing)
{
    Shop shop;
    shop.put(shop.corvale(QStringLiteral("Salvanir.exe")), "local manager");
    shop.put(shop.corvale(QStringLiteral("mysql.exe")), "local mysql");
    shop.put(shop.corvale(QStringLiteral("Kestrano.exe")), "local dump program");
    shop.put(shop.program(QStringLiteral("zlib1.dll")), "local zlib");
    shop.put(shop.program(QStringLiteral("libxml2.dll")), "local libxml2");

    shop.support.fetchMissing();
    const QStringList fetched{QStringLiteral("mysqldump.exe"), QStringLiteral("libeay32.dll"),
                              QStringLiteral("ssleay32.dll"),  QStringLiteral("libxmlsec.dll"),
                              QStringLiteral("libxslt.dll"),   QStringLiteral("iconv.dll")};
    EXPECT_EQ(shop.server.requested(), fetched);
    EXPECT_EQ(read(shop.corvale(QStringLiteral("Salvanir.exe"))), QByteArray("local manager"));
    EXPECT_EQ(read(shop.corvale(QStringLiteral("mysql.exe"))), QByteArray("local mysql"));
    EXPECT_EQ(read(shop.program(QStringLiteral("zlib1.dll"))), QByteArray("local zlib"));
    EXPECT_EQ(read(shop.corvale(QStringLiteral("mysqldump.exe"))),
              servedContent(QStringLiteral("mysqldump.exe")));

    // Everything is in place now: the next check fetches nothing.
    shop.support.fetchMissing();
    EXPECT_EQ(shop.server.requested(), fetched);
}

// The backup manager is renewed at the first check after it turns 31 days
// old, the new copy replacing the old one only once it has arrived whole; a
// copy moved aside by an earlier renewal goes at every check.
TEST(BaixarArquivosImportantes, RenewsTheBackupManagerOnceItIs31DaysOld)
{
    const qint64 day = 24 * 3600;
    const struct
    {
        const char* what;
        qint64 ageSeconds;
        bool renewed;
        QString serverMode; // how the download ends; empty: it arrives
    } cases[] = {
        {"31 days old", 31 * day, true, {}},
        {"40 days old", 40 * day, true, {}},
        {"one minute short of 31 days", 31 * day - 60, false, {}},
        {"30 days old", 30 * day, false, {}},
        {"31 days old, the download fails", 31 * day, false, QStringLiteral("fail")},
        {"31 days old, the download breaks off", 31 * day, false, QStringLiteral("cut")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Shop shop;
        for (const QString& name : corvaleFiles)
            shop.put(shop.corvale(name), "local copy");
        for (const QString& name : libraries)
            shop.put(shop.program(name), "local copy");
        shop.put(shop.corvale(QStringLiteral("Salvanir.exe")), "old manager", c.ageSeconds);
        shop.put(shop.corvale(QStringLiteral("SalvanirXXX.exe")), "moved aside earlier");
        if (!c.serverMode.isEmpty())
            shop.server.setMode(QStringLiteral("Salvanir.exe"), c.serverMode);

        shop.support.fetchMissing();

        EXPECT_FALSE(QFile::exists(shop.corvale(QStringLiteral("SalvanirXXX.exe"))));
        if (!c.serverMode.isEmpty()) {
            EXPECT_EQ(shop.server.requested(), QStringList{QStringLiteral("Salvanir.exe")});
            EXPECT_EQ(read(shop.corvale(QStringLiteral("Salvanir.exe"))), QByteArray("old manager"));
        } else if (c.renewed) {
            EXPECT_EQ(shop.server.requested(), QStringList{QStringLiteral("Salvanir.exe")});
            EXPECT_EQ(read(shop.corvale(QStringLiteral("Salvanir.exe"))),
                      servedContent(QStringLiteral("Salvanir.exe")));
        } else {
            EXPECT_EQ(shop.server.requested(), QStringList{});
            EXPECT_EQ(read(shop.corvale(QStringLiteral("Salvanir.exe"))), QByteArray("old manager"));
        }
        EXPECT_EQ(entries(shop.corvale()), sorted(corvaleFiles));
    }
}

// Downloads that fail leave the missing files missing, with no partial copy;
// each leaves a line naming the file and the reason, and the check goes on to
// the next row.
TEST(BaixarArquivosImportantes, FailedDownloadsLeaveNoPartialFile)
{
    Shop shop;
    const QStringList modes{QStringLiteral("cut"), QStringLiteral("fail")};
    int i = 0;
    for (const QString& name : corvaleFiles + libraries)
        shop.server.setMode(name, modes[i++ % modes.size()]);
    int errorLines = 0;
    QObject::connect(&shop.services.log, &ActivityLog::lineAppended,
                     [&errorLines](const QString&, ActivityLog::Priority priority) {
                         errorLines += priority == ActivityLog::Priority::Error;
                     });

    shop.support.fetchMissing();

    EXPECT_EQ(shop.server.requested(), corvaleFiles + libraries);
    EXPECT_EQ(entries(shop.corvale()), QStringList{});
    EXPECT_EQ(entries(shop.programs()), QStringList{});
    EXPECT_TRUE(shop.services.reporter.errors.isEmpty());
    EXPECT_TRUE(shop.services.reporter.warnings.isEmpty());
    const QStringList lines = shop.services.log.lines().mid(1);
    ASSERT_EQ(lines.size(), (corvaleFiles + libraries).size());
    EXPECT_EQ(errorLines, lines.size()); // each one a failure in the journal
    i = 0;
    for (const QString& name : corvaleFiles + libraries) {
        const QString& line = lines[i++];
        EXPECT_TRUE(line.startsWith(
            QStringLiteral("Arquivo %1 não baixado de %2: ").arg(name, shop.server.address(name))))
            << line.toStdString();
        // libcurl's own words: the status of the error page, or the short body.
        EXPECT_TRUE(line.contains(i % 2 ? QStringLiteral("transfer closed") : QStringLiteral("500")))
            << line.toStdString();
    }
}

// A server that takes the connection and then never says a word costs one
// file's limit: the check ends there with a line that says why, leaves
// nothing behind, and the window's timers keep running meanwhile.
TEST(BaixarArquivosImportantes, SilentServerEndsTheCheckWithinTheLimit)
{
    Shop shop;
    QTcpServer silent; // listens, and the kernel completes the connections it never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    shop.services.settings.download.baseUrl =
        QStringLiteral("https://127.0.0.1:%1/sistema/").arg(silent.serverPort());
    EventLoopYield yield;
    CurlDownloader downloader(shop.server.caFile(), CurlDownloader::Limits{1, 1, 3}, &yield);
    SupportFiles support(shop.services.context, downloader);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(100);

    QElapsedTimer clock;
    clock.start();
    support.fetchMissing();
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_GE(ticks, 5) << "the timer runs while the download waits";

    const QStringList lines = shop.services.log.lines().mid(1);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Arquivo Sentinora.exe não baixado de "
                                                   "https://127.0.0.1:%1/sistema/Sentinora.exe: ")
                                        .arg(silent.serverPort())))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QRegularExpression(QStringLiteral("timed out|timeout"))))
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("Os demais arquivos de suporte ficam para a próxima verificação"));
    EXPECT_EQ(entries(shop.corvale()), QStringList{});
    EXPECT_EQ(entries(shop.programs()), QStringList{});
}

TEST(TestesDiversosTimer, FetchesTheBackupManagerIntoTheProgramsFolderWhenOnline)
{
    const struct
    {
        const char* what;
        bool internet;
        bool inProgramFolder;
        bool inCorvale;
        bool fetched;
    } cases[] = {
        {"missing, on line", true, false, false, true},
        {"only in C:\\Corvale, on line", true, false, true, true},
        {"missing, off line", false, false, false, false},
        {"present", true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Shop shop;
        shop.services.platform.internet = c.internet;
        if (c.inProgramFolder)
            shop.put(shop.program(QStringLiteral("Salvanir.exe")), "local manager");
        if (c.inCorvale)
            shop.put(shop.corvale(QStringLiteral("Salvanir.exe")), "local manager");

        shop.support.watch();

        EXPECT_EQ(shop.server.requested(),
                  c.fetched ? QStringList{QStringLiteral("Salvanir.exe")} : QStringList{});
        if (c.fetched) {
            EXPECT_EQ(read(shop.program(QStringLiteral("Salvanir.exe"))),
                      servedContent(QStringLiteral("Salvanir.exe")));
            EXPECT_EQ(shop.support.request().NomeDownload, QStringLiteral("Salvanir.exe"));
        }
        EXPECT_EQ(QFile::exists(shop.program(QStringLiteral("Salvanir.exe"))),
                  c.fetched || c.inProgramFolder);
        EXPECT_EQ(QFile::exists(shop.corvale(QStringLiteral("Salvanir.exe"))), c.inCorvale);
    }
}

TEST(TestesDiversosTimer, StartsTheMonitorOnlyWhenItIsNotRunning)
{
    enum Where { Programs, Corvale, ProgramDir };
    const struct
    {
        const char* what;
        Where where;
        QStringList running;
        bool started;
    } cases[] = {
        {"not running", Programs, {}, true},
        {"its window is open", Programs, {QStringLiteral("TfrmVigilonte")}, false},
        {"its process runs", Programs, {QStringLiteral("Vigilonte.exe")}, false},
        {"only in C:\\Corvale", Corvale, {}, false},
        {"only beside the agent", ProgramDir, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Shop shop;
        shop.services.platform.internet = false;
        shop.services.platform.runningPrograms = c.running;
        const QString name = QStringLiteral("Vigilonte.exe");
        shop.put(c.where == Programs  ? shop.program(name)
                 : c.where == Corvale ? shop.corvale(name)
                                      : QDir(shop.programDir()).filePath(name),
                 "monitor");

        shop.support.watch();

        EXPECT_EQ(shop.services.platform.started,
                  c.started ? QList<QStringList>{{shop.program(name)}} : QList<QStringList>{});
    }
}

// An empty [Download] Endereco switches the downloads off: neither job asks
// the server for anything, makes a folder or writes a line, at any tick; the
// watchdog still starts the monitor.
TEST(SupportFiles, EmptyAddressSwitchesTheDownloadsOff)
{
    for (const QString& address : {QString(), QStringLiteral("  ")}) {
        Shop shop;
        shop.services.settings.download.baseUrl = address;
        shop.services.platform.internet = true;
        shop.put(shop.program(QStringLiteral("Vigilonte.exe")), "monitor");

        for (int tick = 0; tick < 3; ++tick) {
            shop.support.fetchMissing();
            shop.support.watch();
        }

        EXPECT_EQ(shop.server.requested(), QStringList{});
        EXPECT_FALSE(QFileInfo::exists(shop.corvale()));
        EXPECT_EQ(entries(shop.programs()), QStringList{QStringLiteral("Vigilonte.exe")});
        EXPECT_EQ(shop.services.log.lines(), QStringList{ActivityLog::firstLine()});
        EXPECT_TRUE(shop.services.reporter.errors.isEmpty());
        EXPECT_TRUE(shop.services.reporter.warnings.isEmpty());
        EXPECT_TRUE(shop.services.reporter.failures.isEmpty());
        EXPECT_TRUE(shop.services.platform.clearedUrls.isEmpty());
        EXPECT_EQ(shop.services.platform.started.size(), 3);
    }
}
