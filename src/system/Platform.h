#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace sentinora {

// Sizes of the filesystem that holds a path, in bytes.
struct DiskSpace
{
    qint64 total = 0;
    qint64 free = 0;
};

// How a shutdown request ended.
struct ShutdownOutcome
{
    bool accepted = false; // the system took the request
    QString status;        // what happened, for the log ("... terminou com status 0")
};

// The operating-system services the jobs need, one implementation per OS
// (platform_linux.cpp, platform_win.cpp); tests use a recording fake.
class Platform
{
public:
    virtual ~Platform() = default;

    // True when the system reports a connected network with a route out;
    // never contacts a server and never fails.
    virtual bool detectInternet() = 0;
    // Registers a program to start with the user's session (runOnce: at the
    // next session only). Throws Error with "Failed to create key " + the
    // location when the list cannot be written.
    virtual void registerAutostart(const QString& title, const QString& commandLine, bool runOnce) = 0;
    // Sizes of the filesystem holding `path`; throws Error when they cannot be read.
    virtual DiskSpace diskSpace(const QString& path) = 0;
    // Whether a top-level window with exactly this title exists on the desktop.
    virtual bool windowWithTitleExists(const QString& title) = 0;
    // Whether a top-level window of this window class exists, or a process of
    // this program (bare file name) runs.
    virtual bool programRunning(const QString& windowClass, const QString& programFile) = 0;
    // Starts a program detached, its window minimised where the window system
    // allows it. Returns whether it started.
    virtual bool startDetached(const QString& program, const QStringList& arguments) = 0;
    // Shuts the machine down, closing every program (flags as the Windows
    // exit call takes them: 1 shut down, 4 force). Waits a limited time for
    // the system's answer.
    virtual ShutdownOutcome shutdown(int flags) = 0;
    // Puts a full copy of folder `source` inside `destination`, as
    // destination/<last part of source>, overwriting files already there;
    // returns once everything is copied. Throws Error.
    virtual void copyFolder(const QString& source, const QString& destination) = 0;
    // Forgets what the system's URL cache holds for `url` (no cache on Linux).
    virtual void clearUrlCache(const QString& url) = 0;
};

// The implementation for this OS. `shutdownCommand` is the [Sistema] Desligar
// setting, run with an argument list (split on blanks), never through a shell.
std::unique_ptr<Platform> createPlatform(const QString& shutdownCommand);

} // namespace sentinora
