#pragma once

// What a benchmark program needs to run a job headless on the server of a
// settings file: the settings, the connected main connection and the job's
// services, none of which shows anything.

#include "config/IniFile.h"
#include "config/Paths.h"
#include "config/Settings.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/JobContext.h"
#include "core/JobServices.h"
#include "core/RegionalFormats.h"
#include "db/Connection.h"
#include "db/MainConnection.h"
#include "system/Platform.h"

#include <QCoreApplication>
#include <cstdio>
#include <memory>

namespace sentinora::bench {

inline void print(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class SilentReporter final : public Reporter
{
public:
    void warn(const QString&) override {}
    void error(const QString&) override {}
};

inline Settings readSettings(const QString& file)
{
    IniFile ini(file);
    ini.load();
    return Settings::read(ini);
}

struct BenchSession
{
    // `root` stands for drive C:. Throws Error when no password connects.
    BenchSession(const QString& settingsFile, const QString& root)
        : settings(readSettings(settingsFile)), paths(root, QCoreApplication::applicationFilePath()),
          db(settings.connection),
          platform(createPlatform(settings.shutdownCommand)), ctx{db,    log,      gauge,    clock,
                                                                  yield, formats,  reporter, settings,
                                                                  paths, *platform}
    {
        if (!connectWithFallbacks(db, settings.connection.fallbackPasswords))
            throw Error(QStringLiteral("cannot connect"));
    }

    Settings settings;
    Paths paths;
    Connection db;
    ActivityLog log;
    SystemClock clock;
    NullProgress gauge;
    EventLoopYield yield;
    const RegionalFormats formats = RegionalFormats::system();
    SilentReporter reporter;
    std::unique_ptr<Platform> platform;
    JobContext ctx;
};

} // namespace sentinora::bench
