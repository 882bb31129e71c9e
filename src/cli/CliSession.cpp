/*
 * Gives command-line jobs what the agent would give them: settings, a database connection, an
 * activity log and the context that bundles them. Log lines go to standard output, and error lines
 * to a StderrReporter that drops repeats and counts failures. run() then waits for any archives a
 * job started, prints where scripts went and, for a backup, how many failures it had. Helpers such
 * as the support files, database list and schedule are created only when first asked for.
 */
#include "CliSession.h"

#include "backup/BackupAlerts.h"
#include "core/Errors.h"
#include "db/MainConnection.h"
#include "jobs/JobCatalogue.h"

#include <QFileInfo>
#include <cstdio>
#include <utility>

namespace sentinora {

// Written as UTF-8 and flushed at once, so lines on standard output and standard error reach a
// reader in the order they were written.
void printLine(FILE* stream, const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// A line already among the last 16 printed is dropped; after 16 other lines it would print again.
void StderrReporter::print(const QString& line)
{
    if (m_printed.contains(line))
        return;
    // The few latest are enough: a job reports a failure right after logging it.
    if (m_printed.size() >= 16)
        m_printed.removeFirst();
    m_printed.append(line);
    printLine(stderr, line);
}

// Warnings print but are not counted as failures.
void StderrReporter::warn(const QString& text)
{
    print(text);
}

// Counted even when the line itself is a repeat and not printed.
void StderrReporter::error(const QString& text)
{
    ++m_failures;
    print(text);
}

void StderrReporter::record(const QString& failure)
{
    ++m_failures;
    print(failure);
}

CliSession::CliSession(Settings settings, Paths paths, QString iniPath)
    : m_settings(std::move(settings)), m_paths(std::move(paths)), m_formats(RegionalFormats::system()),
      m_platform(createPlatform(m_settings.shutdownCommand)),
      m_db(m_settings.connection), m_context{m_db,      m_log,      m_gauge,    m_clock, m_yield,
                                             m_formats, m_reporter, m_settings, m_paths, *m_platform},
      m_iniPath(std::move(iniPath)), m_mailSender(m_settings.mail),
      m_backupAlerts(m_context, m_mailSender, m_memo2)
{
    // The agent runs some jobs through this program and reads its lines
    // back: it asks for each line's priority in front of it.
    // Otherwise a failure line goes to standard error, where a person or
    // cron looks for errors, and only there.
    const bool prefixed = qEnvironmentVariableIsSet(ActivityLog::priorityVariable);
    // The log is also the connection's context, so the handler goes away with it.
    QObject::connect(&m_log, &ActivityLog::lineAppended, &m_log,
                     [this, prefixed](const QString& line, ActivityLog::Priority priority) {
                         if (prefixed)
                             printLine(stdout, ActivityLog::journalPrefix(priority) + line);
                         else if (priority == ActivityLog::Priority::Error)
                             m_reporter.print(line);
                         else
                             printLine(stdout, line);
                     });
    installMainConnectionHooks(m_db, {});
    // Collects each distinct folder a shown path lies in, for run() to print.
    m_backupState.showPath = [this](const QString& path) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!m_scriptFolders.contains(folder))
            m_scriptFolders.append(folder);
    };
}

CliSession::~CliSession() = default;

void CliSession::run(const CatalogueJob& job)
{
    // The archives a backup started are waited for, also when the job
    // failed: the program does not end under the archiver.
    struct WaitForArchivers
    {
        CliSession& session;
        bool waited = false;
        void now()
        {
            // The exchange makes now() run once: the explicit call after the job does the waiting,
            // and the destructor only covers a job that throws.
            if (std::exchange(waited, true))
                return;
            Archiver& archiver = session.m_backupState.archiver();
            if (archiver.runningCount() == 0)
                return;
            printLine(stdout, QStringLiteral("Aguardando a compactação dos arquivos..."));
            archiver.waitForAll();
            printLine(stdout, QStringLiteral("Compactação concluída"));
        }
        ~WaitForArchivers() { now(); }
    } wait{*this};
    job.run(*this);
    wait.now();
    for (const QString& folder : std::as_const(m_scriptFolders))
        printLine(stdout, QStringLiteral("Scripts do backup em: ") + folder);
    if (job.id == JobId::Backup)
        printLine(stdout, failures() == 0
                              ? QStringLiteral("Ciclo de backup concluído")
                              : QStringLiteral("Ciclo de backup terminado com %1 falha(s)").arg(failures()));
}

// The downloader is made first and kept alongside, as SupportFiles is given a reference to it.
SupportFiles& CliSession::supportFiles()
{
    if (!m_supportFiles) {
        m_downloader = std::make_unique<CurlDownloader>(m_settings.download);
        m_supportFiles = std::make_unique<SupportFiles>(m_context, *m_downloader);
    }
    return *m_supportFiles;
}

DatabaseList& CliSession::databases()
{
    if (!m_databases)
        m_databases = std::make_unique<DatabaseList>(m_db);
    return *m_databases;
}

BackupSchedule& CliSession::schedule()
{
    // The numbers the agent reads from the same settings file.
    if (!m_schedule) {
        m_schedule = std::make_unique<BackupSchedule>(m_iniPath);
        m_schedule->LerINI();
    }
    return *m_schedule;
}

ScheduledShutdown& CliSession::shutdown()
{
    // Every call throws, so a job that reaches shutdown fails here.
    throw Error(QStringLiteral("Só o agente desliga o servidor"));
}

void CliSession::tell(const QString& line)
{
    printLine(stdout, line);
}

void CliSession::connect(bool shopDatabase)
{
    QString error;
    int code = 0;
    if (connectWithFallbacks(m_db, m_settings.connection.fallbackPasswords, &error, &code))
        return;
    // A connection without a database is tried only when the named database is missing and the
    // caller did not ask for the shop database; the password is set back to the configured one
    // before the fallbacks run again.
    if (!shopDatabase && code == unknownDatabaseCode && !m_db.database().isEmpty()) {
        const QString missing = m_db.database();
        m_db.setPassword(m_settings.connection.password);
        m_db.setDatabase(QString());
        if (connectWithFallbacks(m_db, m_settings.connection.fallbackPasswords, &error, &code)) {
            m_context.log.append(QStringLiteral("Banco ") + missing +
                                 QStringLiteral(" não existe no servidor; conectado sem ele"));
            return;
        }
    }
    // Any other failure, or a second failure, is thrown with the connection's settings and the
    // last error.
    throw Error(connectFailureText(m_db.settings(), error));
}

} // namespace sentinora
