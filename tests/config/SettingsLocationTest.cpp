#include "config/SettingsLocation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sentinora;

TEST(SettingsLocation, NamedFileThenBesideTheProgramThenTheSystemFile)
{
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("bin/sentinora"));
    const QString beside = dir.filePath(QStringLiteral("bin/sentinora.ini"));
    const QString system = dir.filePath(QStringLiteral("etc/sentinora.ini"));
    const QString named = dir.filePath(QStringLiteral("outro.ini"));
    QDir().mkpath(dir.filePath(QStringLiteral("bin")));

    // Nothing beside the program: the system's file, and both places are named.
    SettingsLocation found = SettingsLocation::find({}, program, system);
    EXPECT_EQ(found.path(), system);
    EXPECT_EQ(found.tried(), QStringList({beside, system}));
    EXPECT_FALSE(found.readable());
    EXPECT_TRUE(found.missingMessage().contains(beside));
    EXPECT_TRUE(found.missingMessage().contains(system));
    EXPECT_TRUE(found.missingMessage().contains(QStringLiteral("sentinora.ini.default")));

    QFile(beside).open(QIODevice::WriteOnly);
    found = SettingsLocation::find({}, program, system);
    EXPECT_EQ(found.path(), beside);
    EXPECT_TRUE(found.readable());

    // --config wins even over a file beside the program, and even when it
    // does not exist: the operator asked for that one.
    found = SettingsLocation::find(named, program, system);
    EXPECT_EQ(found.path(), named);
    EXPECT_EQ(found.tried(), QStringList{named});
    EXPECT_FALSE(found.readable());
}
