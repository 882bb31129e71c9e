// Draws the agent's window, with a few lines in its activity log, into a PNG
// for the documentation. Run it under a display, for example:
//   xvfb-run -a build/tests/sentinora_window_shot docs/screenshot.png
// It works in a temporary folder and connects nowhere.
#include "app/TfrmSentinora.h"
#include "core/ActivityLog.h"
#include "helpers/Fakes.h"
#include "ui/MainWindow.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

using namespace sentinora;
using namespace sentinora::test;

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // Keeps the application alive if its windows close while the shot is taken.
    QApplication::setQuitOnLastWindowClosed(false);
    if (argc != 2) {
        std::fprintf(stderr, "usage: sentinora_window_shot OUTPUT.png\n");
        return 2;
    }
    const QLocale brazil(QStringLiteral("pt_BR"));
    // Set as default so numbers and dates drawn in the window use the same Brazilian formats as
    // the log lines.
    QLocale::setDefault(brazil);

    QTemporaryDir dir;
    const QString programFile = dir.filePath(QStringLiteral("sentinora"));
    {
        QFile program(programFile);
        program.open(QIODevice::WriteOnly);
        // A fixed modification time keeps the picture the same whatever day it is drawn.
        program.setFileTime(QDateTime(QDate(2025, 5, 2), QTime(17, 42, 10)),
                            QFileDevice::FileModificationTime);
    }
    Settings settings;
    settings.root = dir.filePath(QStringLiteral("c"));
    ActivityLog log;
    const QDate day(2025, 5, 9);
    // The clock stays at 08:00 until it is moved on below.
    MockClock clock(QDateTime(day, QTime(8, 0, 0)));
    RecordingReporter reporter;
    RecordingPlatform platform;
    TfrmSentinora form({programFile, settings, log, clock, platform, reporter, RegionalFormats(brazil)});
    form.FormCreate();

    // What a connected agent on the server shows after a morning's work.
    Ui::MainWindow& ui = form.window().ui();
    ui.lblEndereco->setText(QStringLiteral("localhost"));
    ui.lblNomeBanco->setText(QStringLiteral("varejola"));
    ui.edtHora->setText(QStringLiteral("22:30:00"));
    for (const char* line :
         {" ", "INICIO CONFERENCIA ESTOQUE 09/05/2025 09:00:00", "ESTOQUE CONFERIDO 09/05/2025 09:00:41", " ",
          "INICIO CONFERENCIA ESTOQUE 2 09/05/2025 09:00:41", "ESTOQUE CONFERIDO 2 09/05/2025 09:01:03", " ",
          "INICIO CONFERENCIA ESTOQUE 09/05/2025 10:01:03", "ESTOQUE CONFERIDO 09/05/2025 10:01:40", " ",
          "INICIO CONFERENCIA ESTOQUE 2 09/05/2025 10:01:40", "ESTOQUE CONFERIDO 2 09/05/2025 10:02:01"})
        log.append(QString::fromUtf8(line));
    clock.set(QDateTime(day, QTime(10, 25, 17)));
    // Moving the clock first makes the timer refresh the window as of 10:25:17.
    form.Timer2Timer();
    ui.Gauge1->setValue(64);

    form.window().show();
    QElapsedTimer settle;
    settle.start();
    // Pumps events for half a second, at most 50 ms per call, so layout and painting finish before
    // the grab.
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Exit code 1 means the PNG could not be written; 2 means wrong usage.
    if (!form.window().grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
