#include "CliSession.h"

#include "backup/BackupAlerts.h"
#include "core/Errors.h"
#include "db/MainConnection.h"
#include "jobs/JobCatalogue.h"

#include <QFileInfo>
#include <cstdio>

namespace sentinora {

void printLine(FILE* stream, const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

void StderrReporter::warn(const QString& text)
{
    printLine(stderr, text);
}

void StderrReporter::error(const QString& text)
{
    ++m_failures;
    printLine(stderr, text);
}

void StderrReporter::record(const QString& failure)
{
    ++m_failures;
    printLine(stderr, failure);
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
    const bool prefixed = qEnvironmentVariableIsSet(ActivityLog::priorityVariable);
    QObject::connect(&m_log, &ActivityLog::lineAppended, &m_log,
                     [prefixed](const QString& line, ActivityLog::Priority priority) {
                         printLine(stdout, prefixed ? ActivityLog::journalPrefix(priority) + line : line);
                     });
    installMainConnectionHooks(m_db, {});
    m_backupState.showPath = [this](const QString& path) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!m_scriptFolders.contains(folder))
            m_scriptFolders.append(folder);
    };
}

CliSession::~CliSession() = default;

void CliSession::run(const CatalogueJob& job)
{
    struct WaitForArchivers
    {
        CliSession& session;
        ~WaitForArchivers()
        {
            Archiver& archiver = session.m_backupState.archiver();
            if (archiver.runningCount() > 0)
                printLine(stdout, QStringLiteral("Aguardando a compactação dos arquivos..."));
            archiver.waitForAll();
        }
    } wait{*this};
    job.run(*this);
    for (const QString& folder : std::as_const(m_scriptFolders))
        printLine(stdout, QStringLiteral("Scripts do backup em: ") + folder);
}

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
    throw Error(QStringLiteral("Só o agente desliga o servidor"));
}

void CliSession::tell(const QString& line)
{
    printLine(stdout, line);
}

void CliSession::connect()
{
    if (!connectWithFallbacks(m_db, m_settings.connection.fallbackPasswords))
        throw Error(QStringLiteral("Não foi possível conectar ao servidor ") + m_settings.connection.server +
                    QStringLiteral(" (banco ") + m_settings.connection.database + QStringLiteral(")"));
}

} // namespace sentinora
