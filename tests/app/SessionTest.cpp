#include "app/DisplayMode.h"
#include "app/SingleInstance.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sentinora;

TEST(Session, OnlyALiveHolderOfTheLockRefusesTheNextCopy)
{
    QTemporaryDir dir;
    const QString lock = dir.filePath(QStringLiteral("sentinora.lock"));
    SingleInstance first(lock);
    EXPECT_TRUE(first.tryAcquire());
    SingleInstance second(lock);
    EXPECT_FALSE(second.tryAcquire());

    // Where no lock can be made at all, nobody is said to be running.
    SingleInstance nowhere(dir.filePath(QStringLiteral("missing/folder/sentinora.lock")));
    EXPECT_TRUE(nowhere.tryAcquire());
}

TEST(Session, HeadlessWhenNobodyCouldSeeAWindow)
{
    const struct
    {
        const char16_t* display;
        const char16_t* wayland;
        const char16_t* platform;
        bool headless;
    } cases[] = {
        {u"", u"", u"", true},       {u":0", u"", u"", false},         {u"", u"wayland-0", u"", false},
        {u":0", u"", u"xcb", false}, {u":0", u"", u"offscreen", true}, // a box there could never be closed
        {u"", u"", u"xcb", true},
    };
    for (const auto& c : cases) {
        QProcessEnvironment env;
        const auto set = [&env](const char16_t* name, const char16_t* value) {
            if (*value)
                env.insert(QString::fromUtf16(name), QString::fromUtf16(value));
        };
        set(u"DISPLAY", c.display);
        set(u"WAYLAND_DISPLAY", c.wayland);
        set(u"QT_QPA_PLATFORM", c.platform);
        EXPECT_EQ(displaymode::isHeadless(env), c.headless)
            << QString::fromUtf16(c.display).toStdString() << "|"
            << QString::fromUtf16(c.wayland).toStdString() << "|"
            << QString::fromUtf16(c.platform).toStdString();
    }
}
