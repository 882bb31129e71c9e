#include "CliSession.h"

#include "backup/BackupAlerts.h"
#include "core/Errors.h"
#include "db/MainConnection.h"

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
    QObject::connect(&m_log, &ActivityLog::lineAppended,
                     [prefixed](const QString& line, ActivityLog::Priority priority) {
                         printLine(stdout, prefixed ? ActivityLog::journalPrefix(priority) + line : line);
                     });
    installMainConnectionHooks(m_db, {});
}

CliSession::~CliSession() = default;

void CliSession::connect()
{
    if (!connectWithFallbacks(m_db, m_settings.connection.fallbackPasswords))
        throw Error(QStringLiteral("Não foi possível conectar ao servidor ") + m_settings.connection.server +
                    QStringLiteral(" (banco ") + m_settings.connection.database + QStringLiteral(")"));
}

} // namespace sentinora
