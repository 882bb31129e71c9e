#pragma once

#include "core/Errors.h"
#include "system/Platform.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace sentinora::test {

// A platform that answers what the test sets and records what it was asked
// to do. Nothing here touches the machine, except copyFolder, which copies
// within the test's own folders.
class RecordingPlatform final : public Platform
{
public:
    bool detectInternet() override { return internet; }
    void registerAutostart(const QString& title, const QString& commandLine, bool runOnce) override
    {
        autostarts.append(QStringList{title, commandLine, runOnce ? QStringLiteral("once") : QString()});
    }
    DiskSpace diskSpace(const QString& path) override
    {
        diskQueries.append(path);
        if (!diskError.isEmpty())
            throw Error(diskError);
        return disk;
    }
    bool windowWithTitleExists(const QString& title) override { return windowTitles.contains(title); }
    bool programRunning(const QString& windowClass, const QString& programFile) override
    {
        return runningPrograms.contains(windowClass) || runningPrograms.contains(programFile);
    }
    bool startDetached(const QString& program, const QStringList& arguments) override
    {
        started.append(QStringList{program} + arguments);
        return true;
    }
    ShutdownOutcome shutdown(int flags) override
    {
        shutdowns.append(flags);
        return {shutdownAccepted, shutdownAccepted ? QStringLiteral("aceito") : QStringLiteral("recusado")};
    }
    void copyFolder(const QString& source, const QString& destination) override
    {
        copies.append(QStringList{source, destination});
        if (!copyError.isEmpty())
            throw Error(copyError);
    }
    void clearUrlCache(const QString& url) override { clearedUrls.append(url); }

    // What the test sets.
    bool internet = true;
    DiskSpace disk;
    QString diskError;
    QStringList windowTitles;
    QStringList runningPrograms;
    bool shutdownAccepted = true;
    QString copyError;

    // What the jobs asked for.
    QList<QStringList> autostarts;
    QStringList diskQueries;
    QList<QStringList> started;
    QList<int> shutdowns;
    QList<QStringList> copies;
    QStringList clearedUrls;
};

} // namespace sentinora::test
