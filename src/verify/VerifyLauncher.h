#pragma once

#include "VerifySettings.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <memory>

class QProcess;

namespace sentinora {

class ActivityLog;
class Clock;

// The agent's daily test restore: at [Verificacao] Hora it starts
// `sentinoractl verificar` as a separate process at low priority, so that
// neither the window nor the timers wait for it, and copies the lines it
// prints into the activity log. The hour counts once it was crossed since
// the previous check, so a late tick never loses a day; a run still going
// is not started twice.
class VerifyLauncher : public QObject
{
    Q_OBJECT
public:
    // `program` and `arguments`: the command that runs the check.
    VerifyLauncher(ActivityLog& log, const Clock& clock, VerifySettings settings, QString program,
                   QStringList arguments, QObject* parent = nullptr);
    ~VerifyLauncher() override;

    // Starts the run when the hour was crossed since the previous call.
    // Its own timer calls it every 30 seconds.
    void tick();
    bool running() const { return m_process != nullptr; }
    const VerifySettings& settings() const { return m_settings; }

    // The niceness the check runs at.
    static constexpr int niceness = 10;

signals:
    void started();
    // The run's exit status; -1 when it did not start or was killed.
    void finished(int exitCode);

private:
    void start();
    void readLines(bool toEnd);
    void onFinished();

    ActivityLog& m_log;
    const Clock& m_clock;
    VerifySettings m_settings;
    QString m_program;
    QStringList m_arguments;
    QDateTime m_previous;
    QTimer m_timer;
    QProcess* m_process = nullptr;
};

} // namespace sentinora

namespace sentinora {

struct JobContext;

// The agent's launcher: sentinoractl beside the agent (or on the PATH) with
// the agent's settings file, at the hour of that file's [Verificacao].
// `job` is sentinoractl's name of the test restore.
std::unique_ptr<VerifyLauncher> makeVerifyLauncher(JobContext& ctx, const QString& settingsFile,
                                                   const QString& job);

} // namespace sentinora
