/*
 * Test-restores each database's newest complete backup into one throwaway MariaDB server started
 * for the whole pass. run() picks the databases, opens the backup folder and starts the server.
 * For each name it then skips an instrumentation schema, waits for a first backup while FirstSeen
 * still calls the database new, or restores the backup and records an outcome. record() logs the
 * outcome, stores it under the section member and mails the alert when the backup is not
 * restorable, while forget() removes a stored verdict.
 */
#include "BackupVerification.h"

#include "BackupAgeAlarm.h"
#include "BackupProblemMail.h"
#include "CompleteBackups.h"
#include "RestoreCheck.h"
#include "ThrowawayServer.h"
#include "backup/BackupFiles.h"
#include "config/Paths.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/FirstSeen.h"
#include "core/JobContext.h"
#include "core/JobStateFile.h"
#include "core/RegionalFormats.h"
#include "core/StateSection.h"
#include "db/Connection.h"
#include "db/DatabaseWalk.h"

#include <QElapsedTimer>
#include <QFileInfo>

namespace sentinora {

const QString BackupVerification::verifySection = QStringLiteral("verificacao");

BackupVerification::BackupVerification(JobContext& ctx, MailSender& sender, AlertMemo& memo2)
    : m_ctx(ctx), m_sender(sender), m_memo2(memo2)
{
}

QStringList BackupVerification::databasesToCheck(const QStringList& databases) const
{
    // A non-empty list is used as given, without the exclusion filter and without asking the
    // server.
    if (!databases.isEmpty())
        return databases;
    QStringList all;
    DatabaseList list(m_ctx.db);
    for (const QString& name : list.read()) {
        if (!isExcludedDatabase(name))
            all.append(name);
    }
    return all;
}

bool BackupVerification::isInstrumentationSchema(const QString& database)
{
    return database.compare(u"performance_schema", Qt::CaseInsensitive) == 0 ||
           database.compare(u"information_schema", Qt::CaseInsensitive) == 0;
}

void BackupVerification::skip(const QString& database)
{
    m_ctx.log.append(QStringLiteral("Verificação do banco ") + database.toUpper() +
                     QStringLiteral(": não verificado: é a instrumentação do próprio servidor, "
                                    "refeita a cada início, sem dados a restaurar"));
    // The schema's stored verdict is removed as well, so it keeps no outcome in the section.
    forget(database);
}

// A verdict an earlier version left must not keep estado critical.
void BackupVerification::forget(const QString& database)
{
    try {
        const QString stateFile = m_ctx.paths.stateFile();
        // Read first, so the state file is rewritten only when the section actually holds this
        // database.
        if (readStateSection(stateFile, section).contains(database))
            updateStateSection(stateFile, section,
                               [&database](QJsonObject& entries) { entries.remove(database); });
    } catch (const Error& error) {
        // A state file that cannot be read or written costs a warning, not the pass.
        m_ctx.log.append(error.message(), ActivityLog::Priority::Warning);
    }
}

void BackupVerification::record(const VerifyOutcome& outcome)
{
    // An outcome that is not restorable is logged at Error priority, any other at Info.
    m_ctx.log.append(outcome.logLine(m_ctx.formats, m_ctx.clock.now()),
                     outcome.restorable() ? ActivityLog::Priority::Info : ActivityLog::Priority::Error);
    try {
        updateStateSection(m_ctx.paths.stateFile(), section, [&outcome](QJsonObject& outcomes) {
            // Keyed by database, so each run replaces that database's previous outcome.
            outcomes.insert(outcome.database, outcome.toJson());
        });
    } catch (const Error& error) {
        m_ctx.log.append(error.message(), ActivityLog::Priority::Warning);
    }
    if (outcome.restorable())
        return;
    QStringList lines{QStringLiteral("O backup do banco ") + outcome.database +
                      QStringLiteral(" não passou na restauração de teste de ") +
                      m_ctx.formats.dateTime(outcome.time) + u'.'};
    // An empty backupFile gives no "Arquivo" line.
    if (!outcome.backupFile.isEmpty())
        lines.append(QStringLiteral("Arquivo: ") + outcome.backupFile);
    for (const QString& reason : outcome.reasons)
        lines.append(QStringLiteral("- ") + reason);
    // The mail's result is not used: the outcome is already logged and stored whether the mail
    // goes out or not.
    sendBackupProblem(m_ctx, m_sender, m_memo2, outcome.database, lines);
}

QList<VerifyOutcome> BackupVerification::run(const QStringList& databases, int backupHours)
{
    m_ctx.log.append(QStringLiteral(" "));
    m_ctx.log.append(QStringLiteral("INICIO VERIFICACAO DOS BACKUPS ") +
                     m_ctx.formats.dateTime(m_ctx.clock.now()));
    const QStringList names = databasesToCheck(databases);
    const QString folder = this->folder.isEmpty() ? backupFolder(m_ctx.paths) : this->folder;
    const BackupFolder backups(folder, m_ctx.clock.now());
    // Files the folder could not read are only warned about, and the pass goes on with the rest.
    for (const QString& message : backups.unreadable())
        m_ctx.log.append(message, ActivityLog::Priority::Warning);

    const QString program = ThrowawayServer::find(searchPath);
    // Without a server program nothing is verified and the caller gets an Error, after the start
    // line was already logged.
    if (program.isEmpty())
        throw Error(
            QStringLiteral("Servidor MariaDB (mariadbd) não encontrado: a verificação não foi feita"));
    ThrowawayServer server(program);
    m_ctx.log.append(QStringLiteral("Iniciando o servidor descartável da verificação..."));
    server.start();
    RestoreCheck check(server);
    check.searchPath = searchPath;
    const QDateTime now = m_ctx.clock.now();
    const int limit = BackupAgeAlarm::limitHours(backupHours);
    // The limit comes from limitHours(), for example 26 hours for a 6-hour period, and seen holds
    // when each name was first watched.
    const QHash<QString, QDateTime> seen = FirstSeen::watch(m_ctx.paths.stateFile(), names, now, m_ctx.log);

    QList<VerifyOutcome> outcomes;
    for (const QString& name : names) {
        if (isInstrumentationSchema(name)) {
            skip(name);
            continue;
        }
        VerifyOutcome outcome;
        outcome.database = name;
        outcome.time = m_ctx.clock.now();
        QElapsedTimer elapsed;
        elapsed.start();
        // Only a backup with both a manifest and a file counts; any other database falls through
        // to the FirstSeen test below.
        if (const std::optional<CompleteBackup> backup = newestBackupOf(backups, name)) {
            // A restore takes from seconds to minutes: the operator sees which
            // database is under way, not a silent wait.
            m_ctx.log.append(QStringLiteral("Verificação do banco ") + name.toUpper() +
                             QStringLiteral(": restaurando ") + QFileInfo(backup->file()).fileName() +
                             QStringLiteral("..."));
            check.run(*backup, outcome);
            try {
                // The restored copy is dropped right away, so the throwaway server never holds
                // more than one database at a time; a failed drop is ignored.
                Connection(server.login())
                    .execute({QStringLiteral("DROP DATABASE IF EXISTS ") + RestoreCheck::quoteName(name)});
            } catch (const Error&) {
                // The whole server goes at the end anyway.
            }
        } else if (FirstSeen::isNew(seen, name, now, limit)) {
            // Still within the limit since it was first seen: one line is logged and any stored
            // verdict is removed, with no outcome and no mail.
            m_ctx.log.append(
                QStringLiteral("Verificação do banco %1: ainda sem backup completo em %2; "
                               "observado desde %3, conta como falha após %4 horas sem backup")
                    .arg(name.toUpper(), folder, m_ctx.formats.dateTime(FirstSeen::of(seen, name, now)))
                    .arg(limit));
            forget(name);
            continue;
        } else {
            // Past the limit without any complete backup, the outcome is recorded with this reason
            // and no backup file.
            outcome.reasons.append(QStringLiteral("nenhum backup completo encontrado em ") + folder);
        }
        // The seconds cover the restore and the drop; for a missing backup they are close to zero.
        outcome.seconds = double(elapsed.elapsed()) / 1000.0;
        record(outcome);
        outcomes.append(outcome);
    }
    server.stop();
    m_ctx.log.append(QStringLiteral("BACKUPS VERIFICADOS ") + m_ctx.formats.dateTime(m_ctx.clock.now()));
    return outcomes;
}

} // namespace sentinora
