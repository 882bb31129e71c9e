#include "DatabaseRestore.h"

#include "ScriptLoader.h"
#include "TableSwap.h"
#include "backup/DumpPass.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/JobContext.h"
#include "db/Connection.h"
#include "verify/RestoreCheck.h"

#include <QFileInfo>

namespace sentinora {
namespace {

QString q(const QString& name)
{
    return ManifestCheck::quoteName(name);
}

} // namespace

DatabaseRestore::DatabaseRestore(JobContext& ctx, BackupState& state, Progress& gauge,
                                 RestoreWatcher& watcher)
    : m_ctx(ctx), m_state(state), m_gauge(gauge), m_watcher(watcher)
{
}

QString DatabaseRestore::nameProblem(const QString& name)
{
    if (name.isEmpty() || name.size() > 64)
        return QStringLiteral("o nome do banco deve ter de 1 a 64 caracteres");
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c == u'.' || c == u'`' || c.category() == QChar::Other_Control)
            return QStringLiteral("o nome do banco não pode conter / \\ . ` nem caracteres de controle");
    }
    if (name.endsWith(u' '))
        return QStringLiteral("o nome do banco não pode terminar com espaço");
    return {};
}

bool DatabaseRestore::exists(const QString& database) const
{
    ConnectionSettings login = m_ctx.db.settings();
    login.database.clear();
    Connection db(login);
    return !db.query({QStringLiteral("SELECT 1 FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = :banco")},
                     {{QStringLiteral("banco"), database}})
                .isEmpty();
}

void DatabaseRestore::dropQuietly(const QString& database) const
{
    try {
        ConnectionSettings login = m_ctx.db.settings();
        login.database.clear();
        Connection(login).execute({QStringLiteral("DROP DATABASE IF EXISTS ") + q(database)});
    } catch (const Error& error) {
        m_ctx.log.append(QStringLiteral("Banco ") + database + QStringLiteral(" não apagado: ") +
                             error.message(),
                         ActivityLog::Priority::Warning);
    }
}

void DatabaseRestore::markSafety(const QString& script)
{
    // Unmarked, the state about to be replaced would count as the newest
    // good backup: nothing is replaced without the mark.
    const QString path = BackupManifest::pathFor(script);
    try {
        BackupManifest manifest = BackupManifest::read(path);
        manifest.safety = true;
        manifest.write(path);
    } catch (const Error& error) {
        throw Error(QStringLiteral("backup de segurança não marcado como tal: ") + error.message());
    }
}

QString DatabaseRestore::scriptOf(const FolderBackup& backup, const QString& work) const
{
    if (!backup.script.isEmpty())
        return backup.script;
    if (backup.archive.isEmpty())
        throw Error(QStringLiteral("o backup ") + backup.base +
                    QStringLiteral(" não tem script nem arquivo compactado"));
    m_watcher.stage(QStringLiteral("Descompactando ") + backup.archive);
    return RestoreCheck::unpack(backup.archive, work, searchPath);
}

RestoreResult DatabaseRestore::restore(const QString& script, const BackupManifest& manifest,
                                       const RestoreRequest& request)
{
    m_watcher.stage(QStringLiteral("Conferindo o script com o manifesto"));
    const QStringList problems = ManifestCheck::script(readScript(script), manifest);
    if (!problems.isEmpty())
        throw Error(QStringLiteral("backup recusado: ") + problems.join(QStringLiteral("; ")));
    // Files copied or renamed under another database's name: the manifest
    // says whose backup it is, and another database's backup never goes in
    // place of (or beside) this one.
    if (!manifest.database.isEmpty() && manifest.database != request.database)
        throw Error(QStringLiteral("backup recusado: o manifesto diz que ") + QFileInfo(script).fileName() +
                    QStringLiteral(" é um backup do banco ") + manifest.database +
                    QStringLiteral(", não de ") + request.database);

    const QString stamp = m_ctx.clock.now().toString(QStringLiteral("yyyyMMdd_hhmmss"));
    RestoreResult result;
    result.restored =
        request.target.isEmpty() ? request.database + QStringLiteral("_restaurado_") + stamp : request.target;
    if (const QString problem = nameProblem(result.restored); !problem.isEmpty())
        throw Error(problem + QStringLiteral(": ") + result.restored);
    if (exists(result.restored))
        throw Error(QStringLiteral("o banco ") + result.restored + QStringLiteral(" já existe"));
    result.liveExisted = exists(request.database);
    if (request.replace) {
        result.aside = request.database + QStringLiteral("_anterior_") + stamp;
        if (!result.liveExisted)
            throw Error(
                QStringLiteral("o banco %1 não existe, não há o que substituir; para criá-lo a partir "
                               "do backup: %2 --como %3")
                    .arg(request.database,
                         request.again.isEmpty()
                             ? QStringLiteral("sentinoractl restaurar ") + request.database
                             : request.again,
                         request.databaseWord.isEmpty() ? request.database : request.databaseWord));
        if (exists(result.aside))
            throw Error(QStringLiteral("o banco ") + result.aside + QStringLiteral(" já existe"));
        m_watcher.stage(QStringLiteral("Backup de segurança do banco ") + request.database);
        result.safetyBackup = backUpDatabase(m_ctx, m_state, m_gauge, request.database);
        markSafety(result.safetyBackup);
    }

    const QString client = ScriptLoader::find(searchPath);
    if (client.isEmpty())
        throw Error(QStringLiteral("cliente mariadb não encontrado"));
    ConnectionSettings login = m_ctx.db.settings();
    login.database.clear();
    Connection(login).execute({QStringLiteral("CREATE DATABASE ") + q(result.restored)});
    try {
        m_watcher.stage(QStringLiteral("Carregando o script em ") + result.restored);
        ScriptLoader(client, login).load(script, result.restored, [this](qint64 done, qint64 total) {
            m_watcher.loaded(done, total);
        });
        m_watcher.stage(QStringLiteral("Conferindo o banco ") + result.restored +
                        QStringLiteral(" com o manifesto"));
        Connection db(login);
        result.match = ManifestCheck::database(db, result.restored, manifest);
        if (!result.match.matches())
            throw Error(QStringLiteral("o banco restaurado não confere com o manifesto: ") +
                        result.match.reasons.join(QStringLiteral("; ")));
        if (request.replace) {
            m_watcher.stage(QStringLiteral("Trocando as tabelas do banco ") + request.database);
            result.warnings = TableSwap(login).run(request.database, result.restored, result.aside);
        }
    } catch (const Error&) {
        dropQuietly(result.restored);
        throw;
    }
    return result;
}

} // namespace sentinora
