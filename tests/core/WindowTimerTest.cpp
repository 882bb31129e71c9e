#include "core/WindowTimer.h"

#include "helpers/Fakes.h"
#include "helpers/QtPrinters.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

using namespace sentinora;

namespace {
void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}
} // namespace

TEST(WindowTimer, FiresEveryIntervalWhileEnabled)
{
    WindowTimer timer(40, true);
    int fired = 0;
    QObject::connect(&timer, &WindowTimer::timeout, [&] { ++fired; });
    pump(230);
    EXPECT_GE(fired, 3);
    EXPECT_LE(fired, 6);
    timer.setEnabled(false);
    const int before = fired;
    pump(120);
    EXPECT_EQ(fired, before);
}

TEST(WindowTimer, SameSettingsKeepTheCount)
{
    WindowTimer timer(300, true);
    int fired = 0;
    QObject::connect(&timer, &WindowTimer::timeout, [&] { ++fired; });
    pump(200);
    timer.setInterval(300); // the interval it has: the count goes on
    timer.setEnabled(true); // enabled already: nothing
    pump(160);
    EXPECT_EQ(fired, 1);
}

TEST(WindowTimer, RearmStartsAFreshPeriod)
{
    WindowTimer timer(300, true);
    int fired = 0;
    QObject::connect(&timer, &WindowTimer::timeout, [&] { ++fired; });
    pump(200);
    timer.rearm(300);
    pump(160); // the old period would have ended by now
    EXPECT_EQ(fired, 0);
    pump(200);
    EXPECT_EQ(fired, 1);
}

TEST(WindowTimer, NeverReentersItsOwnHandlerAndQueuesNothing)
{
    WindowTimer timer(20, true);
    int depth = 0, maxDepth = 0, fired = 0;
    QObject::connect(&timer, &WindowTimer::timeout, [&] {
        ++fired;
        maxDepth = std::max(maxDepth, ++depth);
        if (fired == 1)
            pump(200); // a long job that lets the event loop run
        --depth;
    });
    pump(250);
    EXPECT_EQ(maxDepth, 1);
    EXPECT_LE(fired, 4); // expiries during the long handler were dropped, not queued
}

TEST(WindowTimer, AReentrantTimerRunsNestedWhileItsHandlerYields)
{
    WindowTimer timer(20, true);
    timer.setReentrant(true);
    int depth = 0, maxDepth = 0, fired = 0;
    QObject::connect(&timer, &WindowTimer::timeout, [&] {
        ++fired;
        maxDepth = std::max(maxDepth, ++depth);
        if (fired == 1)
            pump(200); // the handler yields: the clock goes on underneath it
        --depth;
    });
    pump(250);
    EXPECT_EQ(maxDepth, 2);
    EXPECT_GE(fired, 4);
    EXPECT_FALSE(timer.isRunningHandler());
}

TEST(WindowTimer, AnAlignedTimerFiresAtTheClocksNextBoundary)
{
    // 300 ms before a whole second: the first expiry comes then, not a full
    // period after start, and each later one at the next boundary again.
    test::MockClock clock(QDateTime(QDate(2025, 5, 9), QTime(22, 29, 59, 700)));
    WindowTimer timer(1000, true);
    timer.alignTo(clock);
    QElapsedTimer since;
    since.start();
    QList<qint64> expiries;
    QObject::connect(&timer, &WindowTimer::timeout, [&] { expiries << since.elapsed(); });
    pump(800);
    ASSERT_GE(expiries.size(), 2);
    EXPECT_GE(expiries[0], 280);
    EXPECT_LT(expiries[0], 600);
    EXPECT_LT(expiries[1] - expiries[0], 600);
}

TEST(WindowTimer, HoldsTheLongestBackupPeriod)
{
    const quint32 longest = 999u * 3600000u;
    WindowTimer timer(longest, true);
    EXPECT_EQ(timer.interval(), longest);
    int fired = 0;
    QObject::connect(&timer, &WindowTimer::timeout, [&] { ++fired; });
    pump(50);
    EXPECT_EQ(fired, 0);
}
