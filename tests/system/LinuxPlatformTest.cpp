/*
 * Tests LinuxPlatform against a scratch folder tree instead of the live system. Each Machine
 * builds a platform whose autostart folder and proc root lie inside a temporary directory, so
 * autostart entries, route tables and process lists are files the test writes itself. The static
 * helpers desktopExec, hasDefaultRoute and commandLineRuns are fed crafted input directly.
 * shutdown runs real programs under /bin and /usr/bin, and its status text is checked. Failures
 * are expected as thrown Error values.
 */
#include "system/LinuxPlatform.h"

#include "core/Errors.h"
#include "helpers/QtPrinters.h"
#include "helpers/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;

namespace {

// dir must stay declared before platform: members are initialized in declaration order, and
// platform's initializer calls dir.filePath.
struct Machine
{
    QTemporaryDir dir;
    // The first argument is the shutdown command; the list gives the autostart folder and the proc
    // root, and neither exists when the platform is built.
    LinuxPlatform platform{
        QStringLiteral("/bin/true"),
        {dir.filePath(QStringLiteral("etc/xdg/autostart")), dir.filePath(QStringLiteral("proc"))}};
};

} // namespace

TEST(LinuxPlatform, AutostartEntryIsWrittenOnceWithAQuotedExec)
{
    Machine m;
    const QString program = QStringLiteral("/opt/Corvale Sistemas/sentinora");
    // The second identical call must still leave one file, so a repeat replaces the entry instead
    // of adding another.
    m.platform.registerAutostart(QStringLiteral("Sentinora"), program, false);
    m.platform.registerAutostart(QStringLiteral("Sentinora"), program, false);
    const QDir autostart(m.dir.filePath(QStringLiteral("etc/xdg/autostart")));
    EXPECT_EQ(autostart.entryList(QDir::Files), QStringList{QStringLiteral("Sentinora.desktop")});
    const QByteArray entry = readFile(autostart.filePath(QStringLiteral("Sentinora.desktop")));
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n")) << entry.constData();
    // The program path holds a space, so Exec wraps it in double quotes.
    EXPECT_TRUE(entry.contains("\nExec=\"/opt/Corvale Sistemas/sentinora\"\n")) << entry.constData();
    EXPECT_TRUE(entry.contains("\nName=Sentinora\n"));
}

// Plain paths pass through unchanged, a space forces quotes, a dollar is quoted and preceded by
// two backslashes (the C++ literal "\\\\$" yields two), and a percent is doubled without quotes.
TEST(LinuxPlatform, DesktopExecQuoting)
{
    const struct
    {
        QString path;
        QString exec;
    } cases[] = {
        {QStringLiteral("/usr/bin/sentinora"), QStringLiteral("/usr/bin/sentinora")},
        {QStringLiteral("/opt/a b/s"), QStringLiteral("\"/opt/a b/s\"")},
        {QStringLiteral("/opt/$x/s"), QStringLiteral("\"/opt/\\\\$x/s\"")},
        {QStringLiteral("/opt/100%/s"), QStringLiteral("/opt/100%%/s")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LinuxPlatform::desktopExec(c.path), c.exec) << c.path.toStdString();
}

TEST(LinuxPlatform, AutostartWithoutTheRightToWriteFailsWithTheKeyMessage)
{
    Machine m;
    const QString blocked = m.dir.filePath(QStringLiteral("blocked"));
    writeFile(blocked, "a file where the folder should be");
    // A regular file stands where the autostart folder's parent should be, so the folder cannot be
    // created.
    LinuxPlatform platform(QStringLiteral("/bin/true"), {blocked + QStringLiteral("/autostart"), QString()});
    try {
        platform.registerAutostart(QStringLiteral("Sentinora"), QStringLiteral("/usr/bin/sentinora"), false);
        FAIL() << "no error";
    } catch (const Error& e) {
        // The message carries the full path of the .desktop file that could not be written.
        EXPECT_EQ(e.message(), QStringLiteral("Failed to create key ") + blocked +
                                   QStringLiteral("/autostart/Sentinora.desktop"));
    }
    // With the last argument true the call throws even though this Machine's autostart folder is
    // writable.
    EXPECT_THROW(m.platform.registerAutostart(QStringLiteral("Sentinora"), QStringLiteral("/x"), true),
                 Error);
}

TEST(LinuxPlatform, DefaultRouteFromTheKernelTables)
{
    Machine m;
    const QString proc = m.dir.filePath(QStringLiteral("proc"));
    const QByteArray header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n";
    writeFile(proc + QStringLiteral("/net/route"),
              header + "eth0\t0010A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\n");
    // The only row has a non-zero destination, so there is no default route.
    EXPECT_FALSE(LinuxPlatform::hasDefaultRoute(proc));
    writeFile(proc + QStringLiteral("/net/route"),
              header + "eth0\t00000000\t0100A8C0\t0003\t0\t0\t0\t00000000\n");
    EXPECT_TRUE(LinuxPlatform::hasDefaultRoute(proc));
    writeFile(proc + QStringLiteral("/net/route"),
              header + "eth0\t00000000\t0100A8C0\t0002\t0\t0\t0\t00000000\n");
    // The row is the same default route as before; only the Flags column changed.
    EXPECT_FALSE(LinuxPlatform::hasDefaultRoute(proc)); // route down
    // The IPv4 file still holds the down route, so this true result comes from the IPv6 table
    // alone: either table suffices.
    writeFile(proc + QStringLiteral("/net/ipv6_route"), QByteArray(32, '0') + " 00 " + QByteArray(32, '0') +
                                                            " 00 fe800000000000000000000000000001 00000400 "
                                                            "00000001 00000000 00000003 eth0\n");
    EXPECT_TRUE(LinuxPlatform::hasDefaultRoute(proc));
}

TEST(LinuxPlatform, ProgramRunningFromTheProcessList)
{
    Machine m;
    const QString proc = m.dir.filePath(QStringLiteral("proc"));
    // The explicit lengths 40, 13 and 24 keep the embedded NUL separators; a QByteArray built from
    // a bare char pointer would stop at the first NUL.
    writeFile(proc + QStringLiteral("/101/cmdline"),
              QByteArray("/usr/bin/wine\0C:\\Corvale\\Vigilonte.exe\0", 40));
    writeFile(proc + QStringLiteral("/self/cmdline"), QByteArray("Salvanir.exe\0", 13)); // not a pid
    // Matching ignores case and looks past the wine loader to the Windows-style path in the second
    // argument.
    EXPECT_TRUE(m.platform.programRunning(QStringLiteral("TfrmVigilonte"), QStringLiteral("vigilonte.exe")));
    EXPECT_FALSE(m.platform.programRunning(QStringLiteral("TfrmSalvanir"), QStringLiteral("Salvanir.exe")));
    // The name appears only in the string handed to a shell with -c, and that does not count as
    // the program running.
    EXPECT_FALSE(LinuxPlatform::commandLineRuns(QByteArray("/bin/sh\0-c\0Vigilonte.exe\0", 24),
                                                QStringLiteral("Vigilonte.exe")));
}

TEST(LinuxPlatform, ShutdownRunsTheConfiguredCommandWithoutAShellAndSaysHowItEnded)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("called"));
    // The command string is split into a program and its arguments before it runs.
    const QString touch = QStringLiteral("/usr/bin/touch ") + marker;
    const struct
    {
        QString command;
        bool accepted;
        QString status;
    } cases[] = {
        {touch, true, touch + QStringLiteral(" terminou com status 0")},
        {QStringLiteral("/bin/false"), false, QStringLiteral("/bin/false terminou com status 1")},
        {QStringLiteral("/nonexistent/poweroff"), false,
         QStringLiteral("/nonexistent/poweroff não iniciou: ")},
        {QStringLiteral("/bin/sh -c \"kill -9 $$\""), false,
         QStringLiteral("/bin/sh -c kill -9 $$ terminou de forma anormal")},
        {QString(), false, QStringLiteral("nenhum comando em [Sistema] Desligar")},
    };
    for (const auto& c : cases) {
        // Each case builds a platform from the command alone; statuses are compared by prefix
        // because the reason after "não iniciou: " varies.
        const ShutdownOutcome outcome = LinuxPlatform(c.command).shutdown(5);
        EXPECT_EQ(outcome.accepted, c.accepted) << c.command.toStdString();
        EXPECT_TRUE(outcome.status.startsWith(c.status)) << outcome.status.toStdString();
    }
    // The marker proves that the touch case really ran.
    EXPECT_TRUE(QFileInfo::exists(marker));
    // A shell operator is just an argument to the program.
    EXPECT_TRUE(LinuxPlatform(QStringLiteral("/bin/echo ; /usr/bin/touch ") + marker + QStringLiteral("2"))
                    .shutdown(5)
                    .accepted);
    // The missing second marker shows ";" reached echo as an argument and no shell ran touch.
    EXPECT_FALSE(QFileInfo::exists(marker + QStringLiteral("2")));
}

TEST(LinuxPlatform, CopyFolderCopiesEverythingReplacingFiles)
{
    Machine m;
    const QString src = m.dir.filePath(QStringLiteral("c/bkp/Nfe"));
    writeFile(src + QStringLiteral("/a.xml"), "new");
    writeFile(src + QStringLiteral("/2025/05/b.xml"), "deep");
    const QString dest = m.dir.filePath(QStringLiteral("c/bkp/bkp/2025_05_09_140709"));
    writeFile(dest + QStringLiteral("/Nfe/a.xml"), "old");
    // The source folder is copied under dest by its own name, Nfe, replacing the older a.xml and
    // adding nested folders.
    m.platform.copyFolder(src, dest);
    EXPECT_EQ(readFile(dest + QStringLiteral("/Nfe/a.xml")), QByteArray("new"));
    EXPECT_EQ(readFile(dest + QStringLiteral("/Nfe/2025/05/b.xml")), QByteArray("deep"));
    // A missing source throws instead of copying nothing.
    EXPECT_THROW(m.platform.copyFolder(m.dir.filePath(QStringLiteral("missing")), dest), Error);
}

TEST(LinuxPlatform, DiskSpaceOfTheFilesystemHoldingAPath)
{
    Machine m;
    const DiskSpace space = m.platform.diskSpace(m.dir.path());
    EXPECT_GT(space.total, 0);
    EXPECT_GE(space.free, 0);
    EXPECT_LE(space.free, space.total);
    // A path that does not exist throws rather than reporting zero space.
    EXPECT_THROW(m.platform.diskSpace(m.dir.filePath(QStringLiteral("no/such/folder"))), Error);
}
