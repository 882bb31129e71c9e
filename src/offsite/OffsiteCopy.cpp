#include "OffsiteCopy.h"

#include "backup/BackupFolder.h"
#include "backup/BackupManifest.h"
#include "config/Paths.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/JobContext.h"
#include "core/JobServices.h"
#include "core/StateSection.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QSysInfo>

namespace sentinora {

const QString OffsiteCopy::stateSection = QStringLiteral("remoto");
const QString OffsiteCopy::repositoryMember = QStringLiteral("repositorio");

OffsiteCopy::OffsiteCopy(JobContext& ctx, const Restic& restic) : m_ctx(ctx), m_restic(restic) {}

CopySummary OffsiteCopy::parseSummary(const QByteArray& output)
{
    CopySummary summary;
    for (const QByteArray& line : output.split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.value(u"message_type").toString() != u"summary")
            continue;
        summary.snapshot = object.value(u"snapshot_id").toString();
        summary.bytesAdded = qint64(object.value(u"data_added").toDouble());
        summary.seconds = object.value(u"total_duration").toDouble();
    }
    return summary;
}

QString OffsiteCopy::shown(const QString& repository)
{
    // rest:https://user:password@host/ and the like.
    static const QRegularExpression password(QStringLiteral("(://[^/:@]*):[^/@]*@"));
    QString text = repository;
    return text.replace(password, QStringLiteral("\\1:***@"));
}

void OffsiteCopy::fail(JobContext& ctx, const QString& step, const QString& reason, bool unopened)
{
    const QString line = QStringLiteral("Cópia externa (") + step + QStringLiteral("): ") + reason;
    ctx.log.append(line, ActivityLog::Priority::Error);
    ctx.reporter.record(line);
    recordFailure(ctx, step, reason, unopened);
}

void OffsiteCopy::recordFailure(JobContext& ctx, const QString& step, const QString& reason, bool unopened)
{
    const QString now = ctx.clock.now().toString(Qt::ISODate);
    try {
        updateStateSection(ctx.paths.stateFile(), stateSection, [&](QJsonObject& section) {
            QJsonObject last = section.value(step).toObject();
            last.insert(QStringLiteral("hora"), now);
            last.insert(QStringLiteral("ok"), false);
            last.insert(QStringLiteral("erro"), reason);
            section.insert(step, last);
            if (unopened)
                section.insert(repositoryMember, QJsonObject{{QStringLiteral("hora"), now},
                                                             {QStringLiteral("ok"), false},
                                                             {QStringLiteral("erro"), reason}});
        });
    } catch (const Error& error) {
        ctx.log.append(error.message(), ActivityLog::Priority::Warning);
    }
}

void OffsiteCopy::recordOpened(JobContext& ctx)
{
    try {
        updateStateSection(ctx.paths.stateFile(), stateSection, [&](QJsonObject& section) {
            section.insert(repositoryMember,
                           QJsonObject{{QStringLiteral("hora"), ctx.clock.now().toString(Qt::ISODate)},
                                       {QStringLiteral("ok"), true}});
        });
    } catch (const Error& error) {
        ctx.log.append(error.message(), ActivityLog::Priority::Warning);
    }
}

bool OffsiteCopy::ensureRepository(JobContext& ctx, const Restic& restic)
{
    const ResticRun probe = restic.run({QStringLiteral("cat"), QStringLiteral("config")}, &ctx.yield);
    if (probe.ok())
        return true;
    if (!probe.noRepository()) {
        fail(ctx, QStringLiteral("copia"), probe.failure(restic.settings().limitMs), probe.cannotOpen());
        return false;
    }
    const ResticRun init = restic.run(
        {QStringLiteral("init"), QStringLiteral("--repository-version"), QStringLiteral("2")}, &ctx.yield);
    if (!init.ok()) {
        fail(ctx, QStringLiteral("copia"),
             QStringLiteral("repositório não criado: ") + init.failure(restic.settings().limitMs), true);
        return false;
    }
    ctx.log.append(QStringLiteral("Cópia externa: repositório criado em ") +
                   shown(restic.settings().repository));
    return true;
}

bool OffsiteCopy::copy(const QStringList& scripts)
{
    QStringList files;
    QStringList databases;
    for (const QString& script : scripts) {
        const QString manifestPath = BackupManifest::pathFor(script);
        if (!QFileInfo::exists(script) || !QFileInfo::exists(manifestPath) ||
            !BackupFolder::scriptComplete(script))
            continue;
        try {
            const QString database = BackupManifest::read(manifestPath).database;
            files << QFileInfo(script).absoluteFilePath() << QFileInfo(manifestPath).absoluteFilePath();
            if (!databases.contains(database))
                databases.append(database);
        } catch (const Error& error) {
            m_ctx.log.append(error.message(), ActivityLog::Priority::Warning);
        }
    }
    if (files.isEmpty()) {
        m_ctx.log.append(QStringLiteral("Cópia externa: nenhum backup novo e completo para copiar"));
        return true;
    }
    if (const QString problem = m_restic.problem(); !problem.isEmpty()) {
        fail(m_ctx, QStringLiteral("copia"), problem);
        return false;
    }
    m_ctx.log.append(QStringLiteral("Cópia externa para ") + shown(m_restic.settings().repository) +
                     QStringLiteral(": ") + databases.join(QStringLiteral(", ")));
    if (!ensureRepository(m_ctx, m_restic))
        return false;

    QStringList arguments{QStringLiteral("backup"),   QStringLiteral("--json"),    QStringLiteral("--quiet"),
                          QStringLiteral("--host"),   QSysInfo::machineHostName(), QStringLiteral("--tag"),
                          QStringLiteral("sentinora")};
    for (const QString& database : databases) {
        // restic splits tags at commas: such a database is found by its
        // files (OffsiteRestore::holds), as every other is.
        if (!database.contains(u','))
            arguments << QStringLiteral("--tag") << database;
    }
    arguments << QStringLiteral("--") << files;
    QElapsedTimer elapsed;
    elapsed.start();
    const ResticRun run = m_restic.run(arguments, &m_ctx.yield);
    m_summary = parseSummary(run.out);
    m_summary.databases = databases;
    if (!run.ok() || m_summary.snapshot.isEmpty()) {
        fail(m_ctx, QStringLiteral("copia"), run.failure(m_restic.settings().limitMs), run.cannotOpen());
        return false;
    }
    m_summary.seconds = double(elapsed.elapsed()) / 1000.0;
    m_ctx.log.append(QStringLiteral("Cópia externa concluída: snapshot %1, %2 bytes adicionados, %3 s")
                         .arg(m_summary.snapshot)
                         .arg(m_summary.bytesAdded)
                         .arg(QLocale::c().toString(m_summary.seconds, 'f', 1)));
    const QString now = m_ctx.clock.now().toString(Qt::ISODate);
    try {
        updateStateSection(m_ctx.paths.stateFile(), stateSection, [&](QJsonObject& section) {
            QJsonObject perDatabase = section.value(u"bancos").toObject();
            for (const QString& database : databases)
                perDatabase.insert(database, QJsonObject{{QStringLiteral("hora"), now},
                                                         {QStringLiteral("snapshot"), m_summary.snapshot}});
            section.insert(QStringLiteral("bancos"), perDatabase);
            section.insert(repositoryMember,
                           QJsonObject{{QStringLiteral("hora"), now}, {QStringLiteral("ok"), true}});
            section.insert(QStringLiteral("copia"),
                           QJsonObject{{QStringLiteral("hora"), now},
                                       {QStringLiteral("ok"), true},
                                       {QStringLiteral("snapshot"), m_summary.snapshot},
                                       {QStringLiteral("bytesAdicionados"), double(m_summary.bytesAdded)},
                                       {QStringLiteral("segundos"), m_summary.seconds}});
        });
    } catch (const Error& error) {
        m_ctx.log.append(error.message(), ActivityLog::Priority::Warning);
    }
    return true;
}

QHash<QString, QDateTime> OffsiteCopy::newestCopies(const QString& stateFile)
{
    QHash<QString, QDateTime> copies;
    const QJsonObject perDatabase = readStateSection(stateFile, stateSection).value(u"bancos").toObject();
    for (auto it = perDatabase.begin(); it != perDatabase.end(); ++it) {
        const QDateTime time =
            QDateTime::fromString(it.value().toObject().value(u"hora").toString(), Qt::ISODate);
        if (time.isValid())
            copies.insert(it.key(), time);
    }
    return copies;
}

} // namespace sentinora
