/*
 * Checks the two reporters. The console reporter writes each message to its stream and also puts
 * errors in the activity log. The message-box reporter's warning returns only after OK is pressed,
 * while its error returns with the box still open. Box contents are captured by timers queued
 * around each reporter call, and the event loop is pumped so that error boxes can appear and
 * close. The last test shows that one still-open error box absorbs repeats of its own text, but a
 * different text gets a box of its own.
 */
#include "ShellFixture.h"
#include "core/ActivityLog.h"
#include "core/Errors.h"
#include "ui/ConsoleReporter.h"
#include "ui/MessageBoxReporter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;

namespace {

QByteArray readAll(std::FILE* file)
{
    // The reporter left the position at the end of the stream; without the rewind, fread would
    // read nothing.
    std::rewind(file);
    QByteArray bytes;
    char buffer[256];
    // fread returns 0 at end of file or on a read error, which ends the loop.
    while (const size_t n = std::fread(buffer, 1, sizeof buffer, file))
        bytes.append(buffer, qsizetype(n));
    return bytes;
}

struct SeenBox
{
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
};

// Filters on visibility, so a box already closed by its OK click is no longer counted.
QList<QMessageBox*> openBoxes()
{
    QList<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            boxes.append(box);
    }
    return boxes;
}

// Sleeping 1 ms between passes lets queued timers come due, so pending boxes open or close without
// a blocking loop.
void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

// Reads the box the reporter opens (or has opened), then presses its OK button.
void pressOkOnNextBox(SeenBox& seen, int attempts = 200)
{
    // When no box is visible yet, this re-queues itself 10 ms later, up to `attempts` times (about
    // 2 s with 200), then gives up and leaves `seen` empty. `seen` is captured by reference, so
    // the caller must keep it alive until the timer has fired.
    QTimer::singleShot(10, [&seen, attempts] {
        const QList<QMessageBox*> boxes = openBoxes();
        QMessageBox* box = boxes.isEmpty() ? nullptr : boxes.first();
        if (!box) {
            if (attempts > 0)
                pressOkOnNextBox(seen, attempts - 1);
            return;
        }
        seen.caption = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        for (QAbstractButton* button : box->buttons())
            seen.buttons.append(button->text());
        box->button(QMessageBox::Ok)->click();
    });
}

} // namespace

TEST(Reporters, HeadlessMessagesGoToTheStreamAndErrorsAlsoToTheLog)
{
    ActivityLog log;
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    ConsoleReporter reporter(log, stream);
    // The `\r` separators come out as `\n` in the expected stream bytes below.
    reporter.warn(
        QStringLiteral("Este programa já está aberto.\rNão posso permitir mais de uma instância aberta."));
    reporter.error(QStringLiteral("Table 'varejola.cadprod' doesn't exist"));
    EXPECT_EQ(readAll(stream),
              QByteArray("Este programa já está aberto.\nNão posso permitir mais de uma instância "
                         "aberta.\nTable 'varejola.cadprod' doesn't exist\n"));
    // Only the error follows the log's first line, because a warning never reaches the log.
    EXPECT_EQ(log.lines(), (QStringList{ActivityLog::firstLine(),
                                        QStringLiteral("Table 'varejola.cadprod' doesn't exist")}));
    std::fclose(stream);
}

TEST(Reporters, WarningsWaitForOkErrorBoxesDoNot)
{
    ActivityLog log;
    MessageBoxReporter reporter(QStringLiteral("Corvale CPU"), log);
    SeenBox warning;
    pressOkOnNextBox(warning);
    reporter.warn(
        QStringLiteral("Este programa já está aberto.\rNão posso permitir mais de uma instância aberta."));
    EXPECT_EQ(warning.caption, QStringLiteral("Atenção"));
    EXPECT_EQ(warning.icon, QMessageBox::Warning);
    EXPECT_EQ(warning.buttons.size(), 1);
    EXPECT_EQ(
        warning.text,
        QStringLiteral("Este programa já está aberto.\nNão posso permitir mais de uma instância aberta."));
    EXPECT_TRUE(openBoxes().isEmpty());

    const QString text = QStringLiteral("Failed to create key /etc/xdg/autostart/Sentinora.desktop");
    reporter.error(text); // returns with the box open
    SeenBox error;
    // This is queued after `error` returns, because an error call does not block; `pump` then lets
    // the timer fire.
    pressOkOnNextBox(error);
    pump(100);
    EXPECT_EQ(error.caption, QStringLiteral("Corvale CPU"));
    EXPECT_EQ(error.icon, QMessageBox::Critical);
    EXPECT_EQ(error.buttons.size(), 1);
    EXPECT_EQ(error.text, text);
    EXPECT_EQ(log.lines().last(), text);
    pump(50);
    EXPECT_TRUE(openBoxes().isEmpty());
    // Once closed, the same error opens a box again.
    reporter.error(text);
    // No pumping is needed, because the box is already visible when `error` returns.
    EXPECT_EQ(openBoxes().size(), 1);
    openBoxes().first()->button(QMessageBox::Ok)->click();
}

TEST(Reporters, AnOpenErrorBoxHoldsNoTimerAndTheSameErrorOpensNoSecondBox)
{
    Shell shell;
    MessageBoxReporter boxes(QStringLiteral("Corvale CPU"), shell.log);
    // Set before `create`, so the controller reports job errors through real boxes instead of the
    // recording reporter.
    shell.boxes = &boxes;
    TfrmSentinora& form = shell.create();
    const QString gone = QStringLiteral("MySQL server has gone away");
    int runs = 0;
    // The first two passes throw the same `DbError` (code 2006); later passes succeed.
    form.jobs().bind(JobId::Email, [&] {
        ++runs;
        if (runs <= 2) // the server restarted; later passes reconnect
            throw DbError(gone, 2006);
    });
    // A 50 ms interval over a 400 ms pump allows several passes, hence at least 4 runs.
    form.timers().tmEmail.setInterval(50);
    pump(400); // nobody presses OK meanwhile

    EXPECT_GE(runs, 4);
    const QList<QMessageBox*> open = openBoxes();
    // Two identical errors produce one box, because the first is still open when the second comes.
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open.first()->text(), gone);
    EXPECT_EQ(shell.log.lines().count(gone), 2); // each error is in the log
    // Another error does get its own box.
    form.jobs().bind(JobId::Email, [] { throw Error(QStringLiteral("Falha no envio")); });
    pump(100);
    EXPECT_EQ(openBoxes().size(), 2);
    for (QMessageBox* box : openBoxes())
        box->button(QMessageBox::Ok)->click();
}
