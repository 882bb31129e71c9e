#pragma once

#include "app/TfrmSentinora.h"
#include "core/ActivityLog.h"
#include "helpers/Fakes.h"
#include "ui/MainWindow.h"
#include "ui/TrayIcon.h"
#include "ui_MainWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>

namespace sentinora::test {

// A controller on a machine of its own: the program file and its settings
// file in a temporary folder, the root standing for C: beside it, a clock
// that stands still, a recording platform and reporter. Nothing connects
// unless the test writes a sys.txt and gives connection settings.
struct Shell
{
    QTemporaryDir dir;
    QString programFile = dir.filePath(QStringLiteral("Corvale/sentinora"));
    QString root = dir.filePath(QStringLiteral("c"));
    ActivityLog log;
    MockClock clock;
    RecordingReporter reporter;
    Reporter* boxes = nullptr; // the reporter the controller gets, when not `reporter`
    RecordingPlatform platform;
    std::unique_ptr<TfrmSentinora> form;

    Shell() { put(programFile, "program"); }

    // Builds the controller (its timers start now).
    TfrmSentinora& make(Platform* osServices = nullptr, ConnectionSettings connection = {})
    {
        Settings settings;
        settings.connection = std::move(connection);
        settings.root = root;
        form = std::make_unique<TfrmSentinora>(
            ShellServices{programFile, settings, log, clock, osServices ? *osServices : platform,
                          boxes ? *boxes : reporter, RegionalFormats(QLocale(QStringLiteral("pt_BR")))});
        return *form;
    }
    TfrmSentinora& create(Platform* osServices = nullptr, ConnectionSettings connection = {})
    {
        make(osServices, std::move(connection)).FormCreate();
        return *form;
    }

    Ui::MainWindow& ui() { return form->window().ui(); }
    QString bkpFile(const QString& name) const { return root + QStringLiteral("/bkp/") + name; }
    QString programDirFile(const QString& name) const { return QFileInfo(programFile).dir().filePath(name); }
    // The maker's programs live under the root, beside the agent's own data.
    QString programsFile(const QString& name) const { return root + QStringLiteral("/programas/") + name; }
    QString settingsFile() const { return TfrmSentinora::settingsFileOf(programFile); }

    static void put(const QString& path, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw Error(QStringLiteral("cannot write ") + path);
        file.write(content);
    }
};

} // namespace sentinora::test
