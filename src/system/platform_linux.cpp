/*
 * Linux side of the platform interface. It checks network reach, writes desktop autostart entries,
 * measures disks, looks for windows and processes, starts detached programs, runs a shutdown
 * command and copies folders. The /proc and autostart folders come from m_locations, which is set
 * at construction; systemLocations gives /etc/xdg/autostart and /proc. File and disk failures
 * throw Error, while shutdown returns its outcome as a value.
 */
#include "LinuxPlatform.h"
#include "X11Windows.h"
#include "core/Errors.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInformation>
#include <QProcess>
#include <QSaveFile>
#include <QStorageInfo>

namespace sentinora {
// True if an up default route exists on an interface other than lo, in the IPv4 table and then in
// the IPv6 one. An unreadable table is skipped. Example: "eth0 00000000 0102A8C0 0003" has flags
// 3, and 3 & 1 is set, so it returns true.
bool LinuxPlatform::hasDefaultRoute(const QString& procDir)
{
    QFile v4(procDir + QStringLiteral("/net/route"));
    if (v4.open(QIODevice::ReadOnly | QIODevice::Text)) {
        v4.readLine(); // header
        while (!v4.atEnd()) {
            const QList<QByteArray> f = v4.readLine().simplified().split(' ');
            // Iface Destination Gateway Flags ...; flag 0x1 is RTF_UP
            if (f.size() > 3 && f[0] != "lo" && f[1] == "00000000" && (f[3].toInt(nullptr, 16) & 1))
                return true;
        }
    }
    // This table has no header line, and a route line has exactly ten fields; a default route has
    // 32 zero hex digits and prefix length 00.
    QFile v6(procDir + QStringLiteral("/net/ipv6_route"));
    if (v6.open(QIODevice::ReadOnly | QIODevice::Text)) {
        while (!v6.atEnd()) {
            const QList<QByteArray> f = v6.readLine().simplified().split(' ');
            // dest prefixlen src srcprefix nexthop metric refcnt use flags iface
            if (f.size() == 10 && f[0] == QByteArray(32, '0') && f[1] == "00" && f[9] != "lo" &&
                (f[8].toInt(nullptr, 16) & 1))
                return true;
        }
    }
    return false;
}

LinuxPlatform::Locations LinuxPlatform::systemLocations()
{
    return {QStringLiteral("/etc/xdg/autostart"), QStringLiteral("/proc")};
}

LinuxPlatform::LinuxPlatform(QString shutdownCommand, Locations locations)
    : m_shutdownCommand(std::move(shutdownCommand)), m_locations(std::move(locations))
{
}

// Loads the glib backend if no backend is active yet. Only Online counts as online, and Local or
// Site give false. When no backend loads or reachability is Unknown, a default route counts
// instead.
bool LinuxPlatform::detectInternet()
{
    if (QNetworkInformation::instance() || QNetworkInformation::loadBackendByName(QStringLiteral("glib"))) {
        const auto reachability = QNetworkInformation::instance()->reachability();
        if (reachability != QNetworkInformation::Reachability::Unknown)
            return reachability == QNetworkInformation::Reachability::Online;
    }
    return hasDefaultRoute(m_locations.procDir);
}

// The whole input is treated as one argument. Example: "a$b" contains $, so it becomes "a\$b" in
// double quotes, and then each backslash is doubled, giving "a\\$b" in quotes; "50%" becomes
// "50%%".
QString LinuxPlatform::desktopExec(const QString& path)
{
    // Desktop-entry quoting: an argument with reserved characters goes in
    // double quotes, with ", `, $ and \ escaped by a backslash; then the
    // string rules double every backslash, and % is written %%.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = false;
    for (QChar c : path)
        needsQuotes = needsQuotes || reserved.contains(c);
    QString arg;
    for (QChar c : path) {
        if (needsQuotes && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            arg += u'\\';
        arg += c;
    }
    if (needsQuotes)
        arg = u'"' + arg + u'"';
    arg.replace(u'\\', QStringLiteral("\\\\"));
    arg.replace(u'%', QStringLiteral("%%"));
    return arg;
}

// runOnce throws before anything is written. QSaveFile replaces an entry of the same title only
// when commit succeeds, so a failure leaves the old file as it was.
void LinuxPlatform::registerAutostart(const QString& title, const QString& commandLine, bool runOnce)
{
    const QString path = QDir(m_locations.autostartDir).filePath(title + QStringLiteral(".desktop"));
    // Desktop sessions have no start-once list.
    if (runOnce)
        throw Error(QStringLiteral("Failed to create key ") + path +
                    QStringLiteral(" (start at the next session only is not available on this system)"));
    QSaveFile file(path);
    if (!QDir().mkpath(m_locations.autostartDir) || !file.open(QIODevice::WriteOnly | QIODevice::Text))
        throw Error(QStringLiteral("Failed to create key ") + path);
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + title +
                          QStringLiteral("\nExec=") + desktopExec(commandLine) +
                          QStringLiteral("\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    file.write(entry.toUtf8());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    if (!file.commit())
        throw Error(QStringLiteral("Failed to create key ") + path);
}

// A path on an unmounted, unready or zero-sized volume throws; otherwise returns the total and
// available bytes.
DiskSpace LinuxPlatform::diskSpace(const QString& path)
{
    const QStorageInfo storage(path);
    if (!storage.isValid() || !storage.isReady() || storage.bytesTotal() <= 0)
        throw Error(QStringLiteral("Não foi possível ler o tamanho do disco de ") + path);
    return {storage.bytesTotal(), storage.bytesAvailable()};
}

bool LinuxPlatform::windowWithTitleExists(const QString& title)
{
    return x11::topLevelWindowExists([&](const x11::WindowInfo& w) { return w.title == title; });
}

// /proc cmdline separates arguments with NULs. The first two arguments are checked, so
// "/usr/bin/python3\0/opt/Tool.py\0" matches "tool.py" through the second one, compared by base
// name without regard to case.
bool LinuxPlatform::commandLineRuns(const QByteArray& cmdline, const QString& programFile)
{
    const QList<QByteArray> args = cmdline.split('\0');
    for (qsizetype i = 0; i < args.size() && i < 2; ++i) {
        const QString arg = QString::fromLocal8Bit(args[i]);
        const qsizetype slash = std::max(arg.lastIndexOf(u'/'), arg.lastIndexOf(u'\\'));
        if (arg.mid(slash + 1).compare(programFile, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Entries in /proc that are not numeric are skipped, and so is a process whose cmdline cannot be
// opened (ended meanwhile, for instance).
bool LinuxPlatform::programRunning(const QString& windowClass, const QString& programFile)
{
    if (x11::topLevelWindowExists([&](const x11::WindowInfo& w) { return w.windowClass == windowClass; }))
        return true;
    const QStringList pids = QDir(m_locations.procDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool numeric = false;
        pid.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile cmdline(m_locations.procDir + u'/' + pid + QStringLiteral("/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && commandLineRuns(cmdline.readAll(), programFile))
            return true;
    }
    return false;
}

// The working folder is the program's folder; a bare name resolves against the current directory.
bool LinuxPlatform::startDetached(const QString& program, const QStringList& arguments)
{
    // X11 offers no portable way to ask a program to start minimised.
    return QProcess::startDetached(program, arguments, QFileInfo(program).absolutePath());
}

// flags is ignored. The program gets 10 s to start and 60 s to finish, after which it is killed
// and given 5 s to exit. Success means a normal exit with code 0. The joined words used in the
// messages lose any quoting that splitCommand removed.
ShutdownOutcome LinuxPlatform::shutdown(int /*flags*/)
{
    // The configured command (systemctl poweroff by default) closes every
    // session's programs, as the forced shutdown does.
    QStringList words = QProcess::splitCommand(m_shutdownCommand);
    if (words.isEmpty())
        return {false, QStringLiteral("nenhum comando em [Sistema] Desligar")};
    const QString command = words.join(u' ');
    QProcess process;
    process.start(words.takeFirst(), words);
    if (!process.waitForStarted(10000))
        return {false, command + QStringLiteral(" não iniciou: ") + process.errorString()};
    constexpr int limitMs = 60000;
    if (!process.waitForFinished(limitMs)) {
        process.kill();
        process.waitForFinished(5000);
        return {false, command + QStringLiteral(" não terminou em %1 s").arg(limitMs / 1000)};
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return {false, command + QStringLiteral(" terminou de forma anormal: ") + process.errorString()};
    return {process.exitCode() == 0,
            command + QStringLiteral(" terminou com status %1").arg(process.exitCode())};
}

// Copies the source folder itself into destination: "/a/b/" cleans to "/a/b", so the target is
// destination/b. Hidden and system entries are included, and a symbolic link, even one to a
// folder, goes down the file path. An error stops the copy part-way, leaving what was already
// copied.
void LinuxPlatform::copyFolder(const QString& source, const QString& destination)
{
    const QDir from(source);
    if (!from.exists())
        throw Error(QStringLiteral("A pasta não existe: ") + source);
    const QString target = QDir(destination).filePath(QFileInfo(QDir::cleanPath(source)).fileName());
    if (!QDir().mkpath(target))
        throw Error(QStringLiteral("Não foi possível criar a pasta ") + target);
    QDirIterator it(source, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString copy = QDir(target).filePath(from.relativeFilePath(path));
        if (info.isDir() && !info.isSymLink()) {
            if (!QDir().mkpath(copy))
                throw Error(QStringLiteral("Não foi possível criar a pasta ") + copy);
            continue;
        }
        // QFile::copy does not overwrite, so an existing copy is removed first.
        if (QFileInfo::exists(copy) && !QFile::remove(copy))
            throw Error(QStringLiteral("Não foi possível substituir ") + copy);
        if (!QFile::copy(path, copy))
            throw Error(QStringLiteral("Não foi possível copiar ") + path + QStringLiteral(" para ") + copy);
    }
}

void LinuxPlatform::clearUrlCache(const QString& /*url*/)
{
    // Downloads go straight to the server; there is no system URL cache.
}

std::unique_ptr<Platform> createPlatform(const QString& shutdownCommand)
{
    return std::make_unique<LinuxPlatform>(shutdownCommand);
}

} // namespace sentinora
