/*
 * Runs the daily test restore as a child process. The constructor arms a 30-second timer that
 * calls tick. Tick works out from the clock whether the configured hour was crossed since its
 * previous call, and start launches the program with its arguments. The child's output is copied
 * into the activity log line by line as it arrives, and onFinished reads the rest, logs how the
 * run ended and emits finished. m_process is the shared state: it is non-null exactly from start
 * to onFinished, which is what running reports and what keeps tick from starting a second run.
 */
#include "VerifyLauncher.h"

#include "config/IniFile.h"
#include "config/Paths.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/JobContext.h"
#include "system/StopRegistry.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace sentinora {
namespace {

// Tick compares clock times rather than counting ticks, so a late or slow timer only delays the
// start; it does not skip the hour.
constexpr int tickMs = 30000;
// How long the destructor waits after terminate, and again after kill.
constexpr int stopWaitMs = 5000;

} // namespace

// m_previous starts at construction time, so an hour already past when the launcher is made counts
// only from the next day.
VerifyLauncher::VerifyLauncher(ActivityLog& log, const Clock& clock, VerifySettings settings, QString program,
                               QStringList arguments, QObject* parent)
    : QObject(parent), m_log(log), m_clock(clock), m_settings(std::move(settings)),
      m_program(std::move(program)), m_arguments(std::move(arguments)), m_previous(clock.now())
{
    connect(&m_timer, &QTimer::timeout, this, &VerifyLauncher::tick);
    // A disabled hour never arms the timer; tick checks enabled as well, for calls made directly.
    if (m_settings.enabled())
        m_timer.start(tickMs);
}

VerifyLauncher::~VerifyLauncher()
{
    if (m_process) {
        // Disconnected first, so the finished signal that waitForFinished emits below does not
        // reach onFinished during destruction.
        m_process->disconnect(this);
        m_process->terminate();
        // A child still running after terminate and stopWaitMs is killed, and the second wait
        // reaps it; the QProcess is a child object of this launcher and goes with it.
        if (!m_process->waitForFinished(stopWaitMs))
            m_process->kill();
        m_process->waitForFinished(stopWaitMs);
    }
}

void VerifyLauncher::tick()
{
    const QDateTime now = m_clock.now();
    // m_previous moves forward on every call, including those that return early, so each call
    // looks only at the interval since the one before.
    const QDateTime previous = m_previous;
    m_previous = now;
    // Nothing is due when the check is off, or when the clock stood still or went back.
    if (!m_settings.enabled() || !previous.isValid() || now <= previous)
        return;
    // The hour on the day of `now`, or on the day before when the previous
    // check was yesterday and the hour fell between.
    QDateTime due(now.date(), m_settings.hour);
    // Example with hour 03:00: at 02:59:50 today's 03:00 is ahead, so due is yesterday's 03:00,
    // not after previous, and tick returns; at 03:00:20 with previous 02:59:50, due is today's
    // 03:00, after previous, and the run starts.
    if (due > now)
        due = due.addDays(-1);
    if (due <= previous)
        return;
    // The crossing is used up even when a run is still going, because m_previous already moved; it
    // is logged as a warning and not retried on later ticks.
    if (running()) {
        m_log.append(QStringLiteral("Verificação dos backups ainda em andamento: não iniciada de novo"),
                     ActivityLog::Priority::Warning);
        return;
    }
    start();
}

void VerifyLauncher::start()
{
    // Parented to this launcher; onFinished releases it with deleteLater.
    m_process = new QProcess(this);
    m_process->setProgram(m_program);
    m_process->setArguments(m_arguments);
    // With input from the null device, the child sees end of input at once.
    m_process->setStandardInputFile(QProcess::nullDevice());
    // Its log lines come with their priorities; what it writes on standard
    // error is the error that ended it or a failure it went on from.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(ActivityLog::priorityVariable), QStringLiteral("1"));
    m_process->setProcessEnvironment(environment);
#ifdef Q_OS_UNIX
    // Lower priority than the shop's programs and the agent itself.
    m_process->setChildProcessModifier([] { ::setpriority(PRIO_PROCESS, 0, niceness); });
#endif
    // Both signals drain both channels but keep to complete lines, so a partial last line waits in
    // the buffer until onFinished.
    connect(m_process, &QProcess::readyReadStandardOutput, this, [this] { readLines(false); });
    connect(m_process, &QProcess::readyReadStandardError, this, [this] { readLines(false); });
    connect(m_process, &QProcess::finished, this, &VerifyLauncher::onFinished);
    // Only the failed-start case is routed to onFinished here; other errors are left to finished,
    // and the null check in onFinished makes a second call do nothing.
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            onFinished();
    });
    // Stopped by a signal, the agent ends it first: it then removes its own
    // throwaway server and folder.
    StopRegistry::watch(*m_process);
    m_process->start();
    emit started();
}

void VerifyLauncher::readLines(bool toEnd)
{
    // Standard output is drained first, then standard error, switching the read channel before
    // each.
    for (const auto channel : {QProcess::StandardOutput, QProcess::StandardError}) {
        m_process->setReadChannel(channel);
        // Without toEnd only newline-terminated lines are read; with it, trailing bytes without a
        // newline are read as a last line.
        while (m_process->canReadLine() || (toEnd && m_process->bytesAvailable() > 0)) {
            QString line = QString::fromUtf8(m_process->readLine()).trimmed();
            // Every standard error line is logged as an error; standard output lines get their
            // priority from takeJournalPrefix, which is handed the line itself.
            const ActivityLog::Priority priority = channel == QProcess::StandardError
                                                       ? ActivityLog::Priority::Error
                                                       : ActivityLog::takeJournalPrefix(line);
            // Blank lines are checked after the prefix step and are not logged.
            if (!line.isEmpty())
                m_log.append(line, priority);
        }
    }
}

void VerifyLauncher::onFinished()
{
    // A second call, for example finished arriving after the failed-start path already ran, finds
    // m_process cleared and returns.
    if (!m_process)
        return;
    // Reads to the end before the process object goes, so the last lines reach the log ahead of
    // the outcome.
    readLines(true);
    // -1 stays for a failed start or an abnormal exit; only a normal exit takes the real code.
    int exitCode = -1;
    if (m_process->error() == QProcess::FailedToStart)
        m_log.appendFailure(QStringLiteral("Verificação dos backups não iniciada: ") + m_program +
                            QStringLiteral(": ") + m_process->errorString());
    else if (m_process->exitStatus() != QProcess::NormalExit)
        m_log.appendFailure(QStringLiteral("Verificação dos backups interrompida"));
    else
        exitCode = m_process->exitCode();
    // Zero adds no line here; a positive code, for example 2, adds a failure line ending in 2.
    if (exitCode > 0)
        m_log.appendFailure(QStringLiteral("Verificação dos backups terminou com o código %1").arg(exitCode));
    // deleteLater rather than delete, because this can run inside one of the process's own
    // signals.
    m_process->disconnect(this);
    m_process->deleteLater();
    // Cleared before finished is emitted, so running() is already false for its receivers.
    m_process = nullptr;
    emit finished(exitCode);
}

} // namespace sentinora

namespace sentinora {

std::unique_ptr<VerifyLauncher> makeVerifyLauncher(JobContext& ctx, const QString& settingsFile,
                                                   const QString& job)
{
    IniFile ini(settingsFile);
    ini.load();
    // The first choice is sentinoractl in the folder of the agent's own program file, if that file
    // is executable.
    QString program =
        QFileInfo(ctx.paths.programFile()).absoluteDir().filePath(QStringLiteral("sentinoractl"));
    if (!QFileInfo(program).isExecutable())
        program = QStandardPaths::findExecutable(QStringLiteral("sentinoractl"));
    // The bare name still goes to QProcess, so a missing program surfaces as a failed start when
    // the hour comes.
    if (program.isEmpty())
        program = QStringLiteral("sentinoractl"); // its failure to start is logged at the hour
    // The run gets the agent's settings file through --config plus the job name, and the launcher
    // takes its hour and databases from that same file.
    return std::make_unique<VerifyLauncher>(ctx.log, ctx.clock, VerifySettings::read(ini), program,
                                            QStringList{QStringLiteral("--config"), settingsFile, job});
}

} // namespace sentinora
