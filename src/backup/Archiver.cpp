/*
 * Packs each script into an archive through a background QProcess, then runs the same archiver's
 * test on the result. Only after that test does it rename the temporary file to the archive's
 * name. Jobs are kept in m_jobs by script path. start records a job and calls launch; the
 * process's finished signal leads to onFinished, which launches the test, calls succeed after the
 * test, or calls fail. succeed and fail both clear the job's process, drop its stop-registry entry
 * and its hold, then emit finished. A job stays Running through both the packing and the test.
 */
#include "Archiver.h"

#include "PrivateChild.h"
#include "config/Paths.h"
#include "system/ProgramSearch.h"
#include "system/StopRegistry.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <utility>

namespace sentinora {

Archiver::Archiver(QObject* parent) : QObject(parent) {}

Archiver::~Archiver()
{
    // A process still packing is stopped here without reporting to anyone:
    // this object is half gone already.
    for (Job& job : m_jobs) {
        if (!job.process)
            continue;
        // Without the disconnect, the kill would deliver finished to onFinished, which would call
        // fail and emit signals from a half-destroyed object.
        job.process->disconnect(this);
        job.process->kill();
        job.process->waitForFinished(30000);
        delete job.process;
        QFile::remove(temporaryPath(job.archive));
        StopRegistry::remove(job.stopEntry);
    }
}

std::optional<Archiver::Program> Archiver::find(const Paths& paths, const QStringList& searchPath)
{
#ifdef Q_OS_WIN
    Q_UNUSED(searchPath);
    // The paths are tried in order and the first one that exists wins. Each is first mapped
    // through paths.fromWindows.
    for (const char16_t* path :
         {u"C:\\Arquivos de programas\\WinRAR\\WinRAR.exe", u"C:\\Program Files (x86)\\WinRAR\\WINRAR.EXE",
          u"C:\\Program Files\\WinRAR\\WINRAR.EXE"}) {
        const QString mapped = paths.fromWindows(QString::fromUtf16(path));
        if (QFileInfo::exists(mapped))
            return Program{mapped, Kind::WinRar};
    }
    return std::nullopt;
#else
    Q_UNUSED(paths);
    // rar is preferred: 7-Zip is used only when no rar is on the search path.
    if (const QString rar = findProgram({QStringLiteral("rar")}, searchPath); !rar.isEmpty())
        return Program{rar, Kind::Rar};
    if (const QString sevenZip = findProgram({QStringLiteral("7zz"), QStringLiteral("7z")}, searchPath);
        !sevenZip.isEmpty())
        return Program{sevenZip, Kind::SevenZip};
    return std::nullopt;
#endif
}

QString Archiver::archivePath(const Program& program, const QString& archiveBase)
{
    return archiveBase + (program.kind == Kind::SevenZip ? QStringLiteral(".7z") : QStringLiteral(".rar"));
}

QString Archiver::temporaryPath(const QString& archive)
{
    return archive + temporarySuffix();
}

QString Archiver::temporarySuffix()
{
    return QStringLiteral(".tmp");
}

QStringList Archiver::arguments(const Program& program, const QString& script, const QString& archiveBase,
                                const QString& target)
{
    // Every kind writes to `target`, the temporary path given by start, not to the archive's final
    // name.
    const QString& archive = target;
    switch (program.kind) {
    case Kind::WinRar:
        // Add, recurse, names without paths, in the background.
        return {QStringLiteral("a"),
                QStringLiteral("-r"),
                QStringLiteral("-ep"),
                QStringLiteral("-ibck"),
                archive,
                archiveBase + QStringLiteral("*.*")};
    case Kind::Rar:
        return {QStringLiteral("a"),
                QStringLiteral("-ep"),
                QStringLiteral("-idq"),
                QStringLiteral("--"),
                archive,
                script};
    case Kind::SevenZip:
        // The default level takes minutes for a script a fast level packs in
        // seconds, to nearly the same size.
        return {QStringLiteral("a"),
                QStringLiteral("-t7z"),
                QStringLiteral("-mx=1"),
                QStringLiteral("-bso0"),
                QStringLiteral("-bsp0"),
                QStringLiteral("-y"),
                QStringLiteral("--"),
                archive,
                script};
    }
    // Reached only if `kind` holds a value outside the three enumerators.
    return {};
}

QStringList Archiver::testArguments(const Program& program, const QString& archive)
{
    switch (program.kind) {
    case Kind::WinRar:
        return {QStringLiteral("t"), QStringLiteral("-ibck"), archive};
    case Kind::Rar:
        return {QStringLiteral("t"), QStringLiteral("-idq"), QStringLiteral("--"), archive};
    case Kind::SevenZip:
        return {QStringLiteral("t"), QStringLiteral("-bso0"), QStringLiteral("-bsp0"), QStringLiteral("--"),
                archive};
    }
    return {};
}

QString Archiver::start(const Program& program, const QString& script, const QString& archiveBase,
                        std::shared_ptr<void> hold)
{
    const QString archive = archivePath(program, archiveBase);
    const QString temporary = temporaryPath(archive);
    // operator[] creates an empty NotStarted job the first time a script is seen.
    Job& job = m_jobs[script];
    // An archiver adds to an archive that exists: another backup's archive
    // is never added to, nor one a second archiver is still writing.
    if (job.status == Status::Running || QFileInfo::exists(archive) || QFileInfo::exists(temporary)) {
        // A running job is left untouched. Otherwise the script is marked Failed without calling
        // fail, so the existing temporary file, possibly another archiver's, is not removed.
        if (job.status != Status::Running)
            job = Job{archive, Status::Failed, nullptr, program, false, {}, 0};
        // This is emitted before start returns, so a receiver sees the refusal during the call.
        emit finished(archive, false, QStringLiteral("o arquivo compactado já existe"));
        return archive;
    }
    job = Job{
        archive, Status::Running, nullptr, program, false, std::move(hold), StopRegistry::addFile(temporary)};
    // launch reads the program from m_jobs[script], so the job must be stored before this call.
    job.process = launch(script, arguments(program, script, archiveBase, temporary));
    return job.archive;
}

QProcess* Archiver::launch(const QString& script, const QStringList& arguments)
{
    auto* process = new QProcess(this);
    makePrivateChild(*process);
    process->setProgram(m_jobs[script].program.path);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    // The script is captured by value, and the job is looked up again on each signal. The test's
    // process is therefore handled the same way as the packing one.
    connect(process, &QProcess::finished, this, [this, script] { onFinished(script); });
    connect(process, &QProcess::errorOccurred, this, [this, script, process](QProcess::ProcessError error) {
        // Only a failed start is handled here. A process that started and then broke reaches
        // onFinished through finished.
        if (error == QProcess::FailedToStart)
            fail(script, process->errorString());
    });
    process->start();
    return process;
}

void Archiver::onFinished(const QString& script)
{
    Job& job = m_jobs[script];
    QProcess* process = job.process;
    const QString errors = QString::fromLocal8Bit(process->readAllStandardError()).simplified();
    // A crash is checked before the exit code, whose value is not meaningful after an abnormal
    // exit.
    if (process->exitStatus() != QProcess::NormalExit) {
        fail(script, QStringLiteral("interrompido"));
        return;
    }
    if (process->exitCode() != 0) {
        // For example, a test ending with code 2 and stderr "x" gives "falhou no teste, código 2:
        // x". Empty stderr leaves just "falhou no teste, código 2".
        fail(script,
             (job.testing ? QStringLiteral("falhou no teste, código %1") : QStringLiteral("código %1"))
                     .arg(process->exitCode()) +
                 (errors.isEmpty() ? QString() : QStringLiteral(": ") + errors));
        return;
    }
    // deleteLater, because this runs inside the process's own finished signal.
    process->deleteLater();
    if (!job.testing) {
        // An archiver that ended well may still have written a bad archive
        // (a full disk, a fault on the way): its own test decides.
        job.testing = true;
        // The test reads the temporary file, which still has not taken the archive's name.
        job.process = launch(script, testArguments(job.program, temporaryPath(job.archive)));
        return;
    }
    succeed(script);
}

void Archiver::succeed(const QString& script)
{
    Job& job = m_jobs[script];
    job.process = nullptr;
    // The rename does not replace an archive that appeared meanwhile.
    if (!QFile::rename(temporaryPath(job.archive), job.archive)) {
        fail(script, QStringLiteral("não foi possível dar o nome final ao arquivo"));
        return;
    }
    // The status is set before the emit, so a receiver that calls status or archived sees
    // Succeeded.
    job.status = Status::Succeeded;
    // Zeroing stopEntry while removing it means the entry is removed only once.
    StopRegistry::remove(std::exchange(job.stopEntry, 0));
    job.hold.reset();
    emit finished(job.archive, true, {});
}

void Archiver::fail(const QString& script, const QString& detail)
{
    Job& job = m_jobs[script];
    // fail can run from the process's own signals, so the process is deleted later, not at once.
    if (job.process)
        job.process->deleteLater();
    job.process = nullptr;
    job.status = Status::Failed;
    // Half an archive, or one that failed its test, is no backup.
    QFile::remove(temporaryPath(job.archive));
    StopRegistry::remove(std::exchange(job.stopEntry, 0));
    // Dropping the hold lets go of its share of the backup folder's lock.
    job.hold.reset();
    emit finished(job.archive, false, detail);
}

Archiver::Status Archiver::status(const QString& script) const
{
    const auto it = m_jobs.constFind(script);
    return it == m_jobs.cend() ? Status::NotStarted : it->status;
}

bool Archiver::archived(const QString& script) const
{
    const auto it = m_jobs.constFind(script);
    // The file is checked on disk too: an archive removed since then is no longer counted as
    // archived.
    return it != m_jobs.cend() && it->status == Status::Succeeded && QFileInfo(it->archive).isFile();
}

int Archiver::runningCount() const
{
    int running = 0;
    for (const Job& job : m_jobs)
        running += job.status == Status::Running ? 1 : 0;
    return running;
}

QStringList Archiver::removeAbandoned(const QString& folder) const
{
    QStringList removed;
    const QDir dir(folder);
    // Every "*.tmp" file in the folder is a candidate, hidden ones included, whatever program
    // wrote it.
    for (const QString& name : dir.entryList({u'*' + temporarySuffix()}, QDir::Files | QDir::Hidden)) {
        // Both sides go through cleanPath, so two spellings of the same path compare equal.
        const QString path = QDir::cleanPath(dir.filePath(name));
        const bool ours = std::any_of(m_jobs.cbegin(), m_jobs.cend(), [&path](const Job& job) {
            return job.status == Status::Running && QDir::cleanPath(temporaryPath(job.archive)) == path;
        });
        // Only files that were actually removed are listed in the return value.
        if (!ours && QFile::remove(path))
            removed.append(path);
    }
    return removed;
}

bool Archiver::waitForAll(int msecs)
{
    // With -1 the deadline is Forever, and its remainingTime of -1 makes waitForFinished wait
    // without a limit. With 0, a process still running makes the call return false at once.
    const QDeadlineTimer deadline(msecs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                            : QDeadlineTimer(msecs));
    for (;;) {
        QString script;
        // The last Running job in hash order is waited for each round. The loop ends only when no
        // job is Running.
        for (auto it = m_jobs.cbegin(); it != m_jobs.cend(); ++it) {
            if (it->status == Status::Running)
                script = it.key();
        }
        if (script.isEmpty())
            return true;
        QProcess* process = m_jobs[script].process;
        // Delivers finished() or errorOccurred(), which record the result.
        if (!process->waitForFinished(int(deadline.remainingTime())) &&
            process->state() != QProcess::NotRunning)
            return false;
        // Still running on the same process: it ended without saying how.
        // A new process is the archive's test, started meanwhile.
        if (m_jobs[script].status == Status::Running && m_jobs[script].process == process)
            fail(script, process->errorString());
    }
}

} // namespace sentinora
