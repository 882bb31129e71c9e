#pragma once

#include "config/Paths.h"
#include "config/Settings.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/JobContext.h"
#include "core/JobServices.h"
#include "core/RegionalFormats.h"
#include "helpers/QtPrinters.h"
#include "helpers/RecordingPlatform.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <functional>

namespace sentinora::test {

// A clock that stands still until the test moves it.
class MockClock final : public Clock
{
public:
    explicit MockClock(QDateTime start = QDateTime(QDate(2025, 5, 9), QTime(14, 7, 0))) : m_now(start) {}
    QDateTime now() const override { return m_now; }
    void set(const QDateTime& moment) { m_now = moment; }
    void advanceSeconds(qint64 s) { m_now = m_now.addSecs(s); }
    // Hours become seconds before adding, so advanceHours(2) moves the clock 7200 seconds.
    void advanceHours(qint64 h) { m_now = m_now.addSecs(h * 3600); }
    // addDays steps whole calendar days and keeps the time of day.
    void advanceDays(qint64 d) { m_now = m_now.addDays(d); }

private:
    QDateTime m_now;
};

class RecordingProgress final : public Progress
{
public:
    void setVisible(bool v) override { visible = v; }
    void setRange(int min, int max) override
    {
        minimum = min;
        maximum = max;
    }
    // Every position is kept, not just the last, so a test can check how many updates came and in
    // what order.
    void setPosition(int p) override { positions.append(p); }

    bool visible = false;
    int minimum = 0;
    int maximum = 0;
    QList<int> positions;
};

// Counts the breaths and can run something nested in one of them, as a timer
// or a click would during a long job.
class CountingYield final : public Yield
{
public:
    void breathe() override
    {
        ++count;
        // The callback gets the count so far, so it can act on one breath only, e.g. count == 3.
        // It runs inside breathe, nested in the job's own call.
        if (onBreath)
            onBreath(count);
    }
    int count = 0;
    std::function<void(int)> onBreath;
};

class RecordingReporter final : public Reporter
{
public:
    void warn(const QString& text) override { warnings.append(text); }
    void error(const QString& text) override { errors.append(text); }
    void record(const QString& failure) override { failures.append(failure); }
    QStringList warnings;
    QStringList errors;
    QStringList failures;
};

// The services of a job, with fakes, around a given main connection.
struct TestServices
{
    explicit TestServices(Connection& db, QString root = QStringLiteral("/nonexistent-root"))
        : paths(std::move(root), QStringLiteral("/nonexistent-program/sentinora")),
          context{db, log, gauge, clock, yield, formats, reporter, settings, paths, platform}
    {
    }

    ActivityLog log;
    RecordingProgress gauge;
    MockClock clock;
    CountingYield yield;
    RegionalFormats formats{QLocale(QStringLiteral("pt_BR"))};
    RecordingReporter reporter;
    Settings settings;
    Paths paths;
    RecordingPlatform platform;
    // Declared last: members are built in declaration order, so each object the context refers to
    // already exists when it is built.
    JobContext context;
};

} // namespace sentinora::test
