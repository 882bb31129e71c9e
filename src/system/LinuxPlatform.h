#pragma once

#include "Platform.h"

namespace sentinora {

// Linux services:
// - internet: Qt's network-information backend when one loads and knows,
//   otherwise a default route in the kernel's routing tables;
// - autostart: an XDG autostart entry in the system-wide autostart folder;
// - windows: the top-level windows of the X display, when there is one;
// - programs: the processes in /proc;
// - shutdown: the configured command, run with an argument list.
class LinuxPlatform final : public Platform
{
public:
    struct Locations
    {
        QString autostartDir; // system-wide XDG autostart folder
        QString procDir;      // process and routing information
    };
    static Locations systemLocations();

    explicit LinuxPlatform(QString shutdownCommand)
        : LinuxPlatform(std::move(shutdownCommand), systemLocations())
    {
    }
    LinuxPlatform(QString shutdownCommand, Locations locations);

    bool detectInternet() override;
    void registerAutostart(const QString& title, const QString& commandLine, bool runOnce) override;
    DiskSpace diskSpace(const QString& path) override;
    bool windowWithTitleExists(const QString& title) override;
    bool programRunning(const QString& windowClass, const QString& programFile) override;
    bool startDetached(const QString& program, const QStringList& arguments) override;
    ShutdownOutcome shutdown(int flags) override;
    void copyFolder(const QString& source, const QString& destination) override;
    void clearUrlCache(const QString& url) override;

    // The Exec value of a desktop entry that starts `path` with no arguments.
    static QString desktopExec(const QString& path);
    // Whether one of the first two words of a process's command line
    // (program, or the program an interpreter runs) names `programFile`.
    static bool commandLineRuns(const QByteArray& cmdline, const QString& programFile);
    // Whether the routing tables under `procDir`/net hold a default route
    // on a device other than loopback.
    static bool hasDefaultRoute(const QString& procDir);

private:
    QString m_shutdownCommand;
    Locations m_locations;
};

} // namespace sentinora
