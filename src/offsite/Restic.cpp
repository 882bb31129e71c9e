/*
 * Runs the restic program as a child process configured from the [Remoto] settings, and reports
 * how each run ended. The constructor looks up the program. problem() checks the program, the
 * password and Ambiente files and the Ssh path, and ends by building the environment once to catch
 * Ambiente errors. run() builds the environment again, puts the sftp options before the caller's
 * arguments and waits for the process off the calling thread. ResticRun holds the outcome, and its
 * methods read restic's standard error to classify a failure.
 */
#include "Restic.h"

#include "core/OffThread.h"
#include "system/StopRegistry.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <climits>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace sentinora {
namespace {

// How long run() waits for the process to start, and after a kill how long it waits for the
// process to be reaped.
constexpr int startWaitMs = 30000;
constexpr int killWaitMs = 5000;
// ssh gives up on a server that takes the connection and never answers
// (the banner exchange included), and on one that stops answering later.
const QString sshTimeouts = QStringLiteral(
    "-o BatchMode=yes -o ConnectTimeout=30 -o ServerAliveInterval=30 -o ServerAliveCountMax=4");

// True when the group or others have any read or write bit; owner bits are ignored, so 0600 and
// 0400 pass while 0640 or 0602 fail.
bool othersMayRead(const QString& path)
{
    return QFileInfo(path).permissions().testAnyFlags(QFile::ReadGroup | QFile::ReadOther |
                                                      QFile::WriteGroup | QFile::WriteOther);
}

// Returns a message naming the [Remoto] key and the path for a file that is not a readable regular
// file, or that others may read or write; empty otherwise. The file's content is never read here.
QString privateFileProblem(const QString& key, const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return QStringLiteral("Cópia externa: [Remoto] %1 não pode ser lido: %2").arg(key, path);
    if (othersMayRead(path))
        return QStringLiteral("Cópia externa: [Remoto] %1 pode ser lido por outros usuários "
                              "(use chmod 600): %2")
            .arg(key, path);
    return {};
}

} // namespace

// Checks go in a fixed order: a process that never started, then a timeout (the limit in whole
// seconds, so 7200000 ms gives 7200 s), then a lock line, then the first Fatal line, then the last
// line of standard error, then the exit code. exitCode stays -1 unless the process exited
// normally, which gives "interrompido".
QString ResticRun::failure(qint64 limitMs) const
{
    if (!started)
        return QStringLiteral("o restic não iniciou") +
               (err.isEmpty() ? QString() : QStringLiteral(": ") + err);
    if (timedOut)
        return QStringLiteral("o restic não terminou em %1 s e foi interrompido").arg(limitMs / 1000);
    const QStringList lines = err.split(u'\n', Qt::SkipEmptyParts);
    // A lock held by another run: restic names it on a line of its own
    // (with or without "Fatal:", by version) and says when it was taken on
    // the next; the advice lines after them say nothing of who.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines.at(i).contains(u"already locked"))
            continue;
        QString text = lines.at(i).trimmed();
        // The "lock was created at" line is joined to the lock line with "; ", so one line says
        // both who holds the lock and since when.
        if (i + 1 < lines.size() && lines.at(i + 1).startsWith(u"lock was created at"))
            text += QStringLiteral("; ") + lines.at(i + 1).trimmed();
        return text;
    }
    for (const QString& line : lines) {
        if (line.startsWith(u"Fatal:"))
            return line.trimmed();
    }
    // Without any Fatal line, the last non-empty line of standard error is taken as the summary.
    if (!lines.isEmpty())
        return lines.last().trimmed();
    return exitCode < 0 ? QStringLiteral("o restic foi interrompido")
                        : QStringLiteral("o restic terminou com o código %1").arg(exitCode);
}

bool ResticRun::noRepository() const
{
    return err.contains(u"Is there a repository at the following location?");
}

// Requires a run that finished within the limit with a nonzero exit, so text in the standard error
// of a successful run never counts.
bool ResticRun::cannotOpen() const
{
    return started && !timedOut && exitCode != 0 &&
           (noRepository() || err.contains(u"wrong password or no key found"));
}

Restic::Restic(RemoteSettings settings, QString cacheFolder, QStringList searchPath)
    : m_settings(std::move(settings)), m_cacheFolder(std::move(cacheFolder))
{
    // m_program is empty when restic is not found, and problem() then reports it; a non-empty
    // searchPath replaces the PATH lookup.
    m_program = searchPath.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("restic"))
                                     : QStandardPaths::findExecutable(QStringLiteral("restic"), searchPath);
}

// Line numbers count every line from 1, blank and comment lines included. The key is what stands
// before the first '=', so "A=b=c" gives A with value "b=c". A line with no '=', or one that
// starts with '=', has an empty key; the regex rejects it, the whole parse returns an empty list
// and only the line's number is reported. trimmed() also strips the '\r' of CRLF lines.
QList<QPair<QString, QString>> Restic::environmentLines(const QByteArray& text, QString* error)
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    QList<QPair<QString, QString>> lines;
    int number = 0;
    for (const QByteArray& raw : text.split('\n')) {
        ++number;
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        const QString key = equals > 0 ? line.left(equals).trimmed() : QString();
        if (!name.match(key).hasMatch()) {
            // The line may hold a secret: only its number is said.
            if (error)
                *error = QStringLiteral("linha %1 não é NOME=valor").arg(number);
            return {};
        }
        lines.append({key, line.mid(equals + 1).trimmed()});
    }
    return lines;
}

QStringList Restic::sftpOptions(const RemoteSettings& settings)
{
    if (settings.sshConfig.isEmpty() || !settings.repository.startsWith(u"sftp:"))
        return {};
    QString host;
    QString port;
    if (settings.repository.startsWith(u"sftp://")) {
        const QUrl url(settings.repository);
        host = (url.userName().isEmpty() ? QString() : url.userName() + u'@') + url.host();
        if (url.port() > 0)
            port = QString::number(url.port());
    } else {
        // sftp:[user@]host:/path
        const QString rest = settings.repository.mid(5);
        host = rest.left(rest.indexOf(u':'));
    }
    // The whole command travels as one option string, which is why problem() refuses blanks,
    // quotes and backslashes in the Ssh path.
    QString command = QStringLiteral("ssh -F ") + settings.sshConfig + u' ' + sshTimeouts;
    if (!port.isEmpty())
        command += QStringLiteral(" -p ") + port;
    command += u' ' + host + QStringLiteral(" -s sftp");
    return {QStringLiteral("-o"), QStringLiteral("sftp.command=") + command};
}

// Starts from the agent's environment and inserts the repository, the password file, the cache
// folder and then the Ambiente lines, so an Ambiente line with the same name replaces an earlier
// value. On an error, *error is set and the environment built so far is returned. error must not
// be null when an Ambiente file is set.
QProcessEnvironment Restic::environment(QString* error) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only [Remoto] says where the copies go and with which password.
    for (const QString& key : env.keys()) {
        if (key.startsWith(u"RESTIC_"))
            env.remove(key);
    }
    env.insert(QStringLiteral("RESTIC_REPOSITORY"), m_settings.repository);
    env.insert(QStringLiteral("RESTIC_PASSWORD_FILE"), m_settings.passwordFile);
    if (!m_cacheFolder.isEmpty())
        env.insert(QStringLiteral("RESTIC_CACHE_DIR"), m_cacheFolder);
    if (!m_settings.environmentFile.isEmpty()) {
        QFile file(m_settings.environmentFile);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("Cópia externa: [Remoto] Ambiente não pode ser lido: ") +
                     m_settings.environmentFile;
            return env;
        }
        QString lineError;
        const auto lines = environmentLines(file.readAll(), &lineError);
        if (!lineError.isEmpty()) {
            *error = QStringLiteral("Cópia externa: [Remoto] Ambiente ") + m_settings.environmentFile +
                     QStringLiteral(": ") + lineError;
            return env;
        }
        for (const auto& [key, value] : lines)
            env.insert(key, value);
    }
    return env;
}

// Returns the first problem found. The checks go in order: program, password file, its
// permissions, Ambiente permissions, Ssh path, then a trial build of the environment whose result
// is thrown away.
QString Restic::problem() const
{
    if (m_program.isEmpty())
        return QStringLiteral("Cópia externa: o restic não está instalado (pacote restic)");
    if (m_settings.passwordFile.isEmpty())
        return QStringLiteral("Cópia externa: [Remoto] SenhaArquivo não configurado");
    if (QString p = privateFileProblem(QStringLiteral("SenhaArquivo"), m_settings.passwordFile); !p.isEmpty())
        return p;
    if (!m_settings.environmentFile.isEmpty()) {
        if (QString p = privateFileProblem(QStringLiteral("Ambiente"), m_settings.environmentFile);
            !p.isEmpty())
            return p;
    }
    // restic splits its sftp command at blanks.
    if (m_settings.sshConfig.contains(QRegularExpression(QStringLiteral("[\\s'\"\\\\]"))))
        return QStringLiteral("Cópia externa: [Remoto] Ssh não pode ter espaços nem aspas: ") +
               m_settings.sshConfig;
    QString error;
    environment(&error);
    return error;
}

ResticRun Restic::run(const QStringList& arguments, Yield* yield) const
{
    ResticRun result;
    QString error;
    // An environment error returns with started still false, so failure() reports "não iniciou"
    // followed by the message.
    const QProcessEnvironment env = environment(&error);
    if (!error.isEmpty()) {
        result.err = error;
        return result;
    }
    const qint64 limit = m_settings.limitMs;
    // The lambda fills `result` in place; `env` and `limit` are computed before it runs.
    runOffThread(yield, [&] {
        QProcess process;
        process.setProgram(m_program);
        process.setArguments(sftpOptions(m_settings) + arguments);
        process.setProcessEnvironment(env);
        // Anything restic reads from standard input gets end-of-file at once, so it cannot wait on
        // a terminal prompt.
        process.setStandardInputFile(QProcess::nullDevice());
        StopRegistry::watch(process);
#ifdef Q_OS_LINUX
        // The parent's pid is taken before the fork so that the child can compare it with its own
        // parent.
        const pid_t parent = ::getpid();
        // Between fork and exec: async-signal-safe calls only.
        process.setChildProcessModifier([parent] {
            ::umask(077);
            ::setpgid(0, 0); // its ssh goes with it when the limit kills the group
            ::setpriority(PRIO_PROCESS, 0, niceness);
            // I/O class "best effort", lowest level: (2 << 13) | 7.
            ::syscall(SYS_ioprio_set, 1 /* IOPRIO_WHO_PROCESS */, 0, (2 << 13) | 7);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // If the agent died before PR_SET_PDEATHSIG took effect, the child has already been
            // reparented; it exits with 127 rather than run without a parent.
            if (::getppid() != parent)
                ::_exit(127);
        });
#endif
        process.start();
        // On a failed start, err holds Qt's reason and started stays false.
        if (!process.waitForStarted(startWaitMs)) {
            result.err = process.errorString();
            return;
        }
        result.started = true;
        const qint64 pid = process.processId();
        // waitForFinished takes an int, so the limit is capped at INT_MAX ms (about 24.8 days);
        // the default 2 h, 7200000 ms, fits.
        if (!process.waitForFinished(int(qMin<qint64>(limit, INT_MAX)))) {
            // The negative pid signals the whole process group created by setpgid, ssh included;
            // process.kill() then covers builds without that branch. exitCode stays -1.
            result.timedOut = true;
#ifdef Q_OS_LINUX
            ::kill(-pid_t(pid), SIGKILL);
#endif
            process.kill();
            process.waitForFinished(killWaitMs);
        } else if (process.exitStatus() == QProcess::NormalExit) {
            result.exitCode = process.exitCode();
        }
        // Both outputs are read only after the process has ended; standard error is decoded as
        // UTF-8 and trimmed.
        result.out = process.readAllStandardOutput();
        result.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    });
    return result;
}

} // namespace sentinora
