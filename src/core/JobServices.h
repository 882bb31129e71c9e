#pragma once

#include <QElapsedTimer>
#include <QString>

namespace sentinora {

// The progress gauge a long job moves (the window's gauge, or nothing).
class Progress
{
public:
    virtual ~Progress() = default;
    virtual void setVisible(bool visible) = 0;
    virtual void setRange(int minimum, int maximum) = 0;
    virtual void setPosition(int position) = 0;
};

class NullProgress final : public Progress
{
public:
    void setVisible(bool) override {}
    void setRange(int, int) override {}
    void setPosition(int) override {}
};

// Lets the window breathe in the middle of a long job: due timers and clicks
// run here, nested inside the job.
class Yield
{
public:
    virtual ~Yield() = default;
    virtual void breathe() = 0;
};

// Runs pending events of the current thread's event loop, at most once
// every few milliseconds: a job that breathes once per product would
// otherwise spend more time asking the loop for events than on its
// products, and neither the window nor a due timer notices a delay that
// short.
class EventLoopYield final : public Yield
{
public:
    void breathe() override;

private:
    QElapsedTimer m_since; // the last run of the loop; invalid before the first
};

// The one place that shows messages to the operator: the "Atenção" boxes and
// the report of an error that escaped a handler.
class Reporter
{
public:
    virtual ~Reporter() = default;
    // A warning box: caption "Atenção", exclamation icon, one OK button.
    virtual void warn(const QString& text) = 0;
    // An error that escaped a handler; the program goes on afterwards.
    virtual void error(const QString& text) = 0;
    // A failure a job met and went on from: a database not dumped, a
    // recalculation that broke off, a file or mail that did not go. The job
    // has logged it where its behaviour says so and shows no box; the
    // window records nothing more, while sentinoractl prints it on standard
    // error and ends with status 1, so that its status tells the truth.
    virtual void record(const QString& /*failure*/) {}
};

} // namespace sentinora
