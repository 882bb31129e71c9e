#include "core/ActivityLog.h"
#include "ui/ConsoleReporter.h"
#include "ui/MessageBoxReporter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <gtest/gtest.h>

using namespace sentinora;

namespace {

QByteArray readAll(std::FILE* file)
{
    std::rewind(file);
    QByteArray bytes;
    char buffer[256];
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

// Reads the box the reporter is about to open, then presses its OK button.
void pressOkOnNextBox(SeenBox& seen, int attempts = 200)
{
    QTimer::singleShot(10, [&seen, attempts] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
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
    reporter.warn(
        QStringLiteral("Este programa já está aberto.\rNão posso permitir mais de uma instância aberta."));
    reporter.error(QStringLiteral("Table 'varejola.cadprod' doesn't exist"));
    EXPECT_EQ(readAll(stream),
              QByteArray("Este programa já está aberto.\nNão posso permitir mais de uma instância "
                         "aberta.\nTable 'varejola.cadprod' doesn't exist\n"));
    EXPECT_EQ(log.lines(), (QStringList{ActivityLog::firstLine(),
                                        QStringLiteral("Table 'varejola.cadprod' doesn't exist")}));
    std::fclose(stream);
}

TEST(Reporters, BoxesWaitForOkWithTheirCaptionAndIcon)
{
    MessageBoxReporter reporter(QStringLiteral("Corvale CPU"));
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

    SeenBox error;
    pressOkOnNextBox(error);
    reporter.error(QStringLiteral("Failed to create key /etc/xdg/autostart/Sentinora.desktop"));
    EXPECT_EQ(error.caption, QStringLiteral("Corvale CPU"));
    EXPECT_EQ(error.icon, QMessageBox::Critical);
    EXPECT_EQ(error.buttons.size(), 1);
    EXPECT_EQ(error.text, QStringLiteral("Failed to create key /etc/xdg/autostart/Sentinora.desktop"));
}
