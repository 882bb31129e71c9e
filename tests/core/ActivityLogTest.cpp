/*
 * Checks that ActivityLog keeps a fixed first line and trims older lines once it reaches its
 * bound, while emitting lineAppended for every appended line.
 */
#include "core/ActivityLog.h"

#include <gtest/gtest.h>

using namespace sentinora;

// Months of lines: memory holds the first line and a bounded tail; every
// line still reaches the views, in order.
TEST(ActivityLog, KeepsItsFirstLineAndABoundedTailWhileEveryLineReachesTheViews)
{
    // Runs once with the default bound and once with a small bound of 7, so that trimming happens
    // many times.
    for (const int bound : {ActivityLog::defaultMaxLines, 7}) {
        ActivityLog log(nullptr, bound);
        qint64 seen = 0;
        QString last;
        QObject::connect(&log, &ActivityLog::lineAppended, [&](const QString& line) {
            ++seen;
            last = line;
        });
        // With a bound of 7 this appends 143 lines, far more than the log may hold.
        const int appended = bound * 20 + 3;
        int largest = 0;
        for (int i = 1; i <= appended; ++i) {
            log.append(QStringLiteral("linha %1").arg(i));
            largest = qMax(largest, int(log.lines().size()));
        }
        EXPECT_EQ(seen, appended);
        EXPECT_EQ(last, QStringLiteral("linha %1").arg(appended));
        EXPECT_LE(largest, bound);
        // The size stays above bound minus dropChunk(bound), so trimming removes a bounded chunk
        // rather than emptying the log.
        EXPECT_GT(log.lines().size(), bound - ActivityLog::dropChunk(bound));
        // Index 0 is ActivityLog::firstLine(), not "linha 1", which is trimmed like any other
        // appended line.
        EXPECT_EQ(log.lines().first(), ActivityLog::firstLine());
        EXPECT_EQ(log.lines().last(), QStringLiteral("linha %1").arg(appended));
        // The newest lines, with no gap.
        const int tail = int(log.lines().size()) - 1;
        for (int i = 1; i <= tail; ++i)
            ASSERT_EQ(log.lines()[i], QStringLiteral("linha %1").arg(appended - tail + i))
                << bound << " " << i;
        // The last tail appended lines remain, so dropped() equals appended minus tail; if the
        // size ends at 7, then tail is 6 and 137 lines were dropped.
        EXPECT_EQ(log.dropped(), appended - tail);
    }
}
