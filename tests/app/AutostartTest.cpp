#include "ShellFixture.h"
#include "system/LinuxPlatform.h"

#include <QPushButton>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;

TEST(Autostart, Button3RegistersTheProgramOnceInTheSystemAutostartFolder)
{
    Shell shell;
    shell.programFile = shell.dir.filePath(QStringLiteral("Corvale Sistemas/sentinora"));
    Shell::put(shell.programFile, "program");
    const QString autostart = shell.dir.filePath(QStringLiteral("etc/xdg/autostart"));
    LinuxPlatform platform(QStringLiteral("/bin/false"), {autostart, QStringLiteral("/proc")});
    shell.make(&platform);

    shell.ui().Button3->click();
    shell.ui().Button3->click();
    EXPECT_TRUE(shell.reporter.errors.isEmpty());
    EXPECT_EQ(QDir(autostart).entryList(QDir::Files), QStringList{QStringLiteral("Sentinora.desktop")});
    QFile entry(QDir(autostart).filePath(QStringLiteral("Sentinora.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"") + shell.programFile + QStringLiteral("\"\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nName=Sentinora\n")));
    EXPECT_TRUE(shell.reporter.warnings.isEmpty()); // nothing is shown afterwards
}

TEST(Autostart, WithoutTheRightToWriteTheErrorReportNamesTheKey)
{
    Shell shell;
    const QString blocked = shell.dir.filePath(QStringLiteral("etc"));
    Shell::put(blocked, "a file where the folder should be");
    LinuxPlatform platform(QStringLiteral("/bin/false"),
                           {blocked + QStringLiteral("/xdg/autostart"), QString()});
    shell.make(&platform);

    shell.ui().Button3->click();
    EXPECT_EQ(shell.reporter.errors, QStringList{QStringLiteral("Failed to create key ") + blocked +
                                                 QStringLiteral("/xdg/autostart/Sentinora.desktop")});
}
