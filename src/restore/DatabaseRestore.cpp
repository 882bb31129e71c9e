/*
 * Restores a backup script into a new database and, on request, swaps its tables into the live
 * one. restore() works in a fixed order. It checks the script against the manifest, derives and
 * validates the working names, refuses names already taken and finds the databases the script can
 * reach. When replacing, it makes a safety backup. It then loads the script with the mariadb
 * client, rewritten when the name differs, compares the objects of the reached databases before
 * and after, checks the new database against the manifest, and runs TableSwap last. An Error after
 * the new database is created drops it before the error goes on.
 */
#include "DatabaseRestore.h"

#include "DatabaseRewriter.h"
#include "ObjectFingerprint.h"
#include "ScriptLoader.h"
#include "TableSwap.h"
#include "backup/DumpPass.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/JobContext.h"
#include "db/Connection.h"
#include "verify/RestoreCheck.h"
#include "verify/SwapJournal.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace sentinora {
namespace {

// Quotes an identifier the same way ManifestCheck does, for the SQL built here.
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

// Only the length (1 to 64 QChar units), control characters and a trailing space are checked; any
// other character passes.
QString DatabaseRestore::nameProblem(const QString& name)
{
    // What the server takes: the backup was made of such a name.
    if (name.isEmpty() || name.size() > 64)
        return QStringLiteral("o nome do banco deve ter de 1 a 64 caracteres");
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("o nome do banco não pode conter caracteres de controle");
    }
    if (name.endsWith(u' '))
        return QStringLiteral("o nome do banco não pode terminar com espaço");
    return {};
}

// room is 37, so "<base>_restaurado_<yyyyMMdd_hhmmss>" stays within 64 characters and the shorter
// "_anterior_" names do too. A name made only of letters, digits, '_', '-' and '$', at most 37
// long, comes back unchanged. Otherwise every other character becomes '_', the text is cut to 27
// and "_h" plus 8 hex digits of the name's SHA-256 are added. "loja nova" thus gives "loja_nova_h"
// followed by 8 digits. The hash keeps apart names that differ only in replaced characters.
QString DatabaseRestore::workingBase(const QString& database)
{
    // 64 characters, less "_restaurado_" and the stamp.
    constexpr qsizetype room = 64 - 12 - 15;
    constexpr qsizetype hashDigits = 8;
    QString plain;
    bool odd = false;
    for (const QChar c : database) {
        const bool kept = c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'$';
        plain += kept ? c : u'_';
        odd = odd || !kept;
    }
    if (!odd && database.size() <= room)
        return database;
    const QByteArray hash = QCryptographicHash::hash(database.toUtf8(), QCryptographicHash::Sha256);
    return plain.left(room - 2 - hashDigits) + QStringLiteral("_h") +
           QString::fromLatin1(hash.toHex().left(hashDigits));
}

// Streams the script in 1 MiB pieces through a DatabaseRewriter only to see what it meets; the
// rewritten output is thrown away. The manifest's table and view names let it count qualified
// references that could also mean a table of the same name. Returns the source database first,
// then every other database the script names, with no repeats and without the target.
QStringList DatabaseRestore::reachedDatabases(const QString& script, const BackupManifest& manifest,
                                              const QString& database, const QString& target) const
{
    QFile input(script);
    if (!input.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Não foi possível ler ") + script + QStringLiteral(": ") +
                    input.errorString());
    DatabaseRewriter scan(database, target);
    QStringList own;
    for (const auto& table : manifest.tables)
        own.append(table.name);
    own += manifest.views;
    scan.setTableNames(own);
    while (!input.atEnd()) {
        const QByteArray piece = input.read(1 << 20);
        if (piece.isEmpty())
            throw Error(QStringLiteral("Não foi possível ler ") + script + QStringLiteral(": ") +
                        input.errorString());
        scan.feed(piece);
    }
    scan.finish();
    // Ambiguity matters only when the target name differs; a load under the same name rewrites
    // nothing.
    if (target != database && scan.ambiguous() > 0)
        throw Error(
            QStringLiteral("backup recusado para restauração com outro nome: o banco %1 tem uma tabela "
                           "ou visão de mesmo nome, e %2 referências do script a %1 não se distinguem "
                           "entre o banco e a tabela; restaure-o com --como %1 em outro servidor")
                .arg(database)
                .arg(scan.ambiguous()));
    QStringList reached{database};
    for (const QString& name : scan.reached()) {
        if (!reached.contains(name))
            reached.append(name);
    }
    // The target is created and loaded on purpose, so its changes are not compared.
    reached.removeAll(target);
    return reached;
}

// Connects with no default database, so the lookup works whether or not the database exists; the
// name is bound as a parameter.
bool DatabaseRestore::exists(const QString& database) const
{
    ConnectionSettings login = m_ctx.db.settings();
    login.database.clear();
    Connection db(login);
    return !db.query({QStringLiteral("SELECT 1 FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = :banco")},
                     {{QStringLiteral("banco"), database}})
                .isEmpty();
}

// Used on the failure path. Its own failure is logged as a warning instead of thrown, so the error
// restore() rethrows is the original one.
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

// A failed read or write of the manifest becomes an Error, which stops a replace before the new
// database is created.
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

// A backup's own script is used as is; otherwise the archive is unpacked with the same searchPath
// used for the client.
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

    // One stamp serves both working names, so the restored and the set-aside database of a run
    // share it.
    const QString stamp = m_ctx.clock.now().toString(QStringLiteral("yyyyMMdd_hhmmss"));
    const QString base = workingBase(request.database);
    RestoreResult result;
    // A given target is used as written and only validated; `aside` is set only for a replace.
    result.restored =
        request.target.isEmpty() ? base + QStringLiteral("_restaurado_") + stamp : request.target;
    if (request.replace)
        result.aside = base + QStringLiteral("_anterior_") + stamp;
    // Every name checked before any work: the safety backup, the load and
    // the check take a while, and a name refused at the end wastes them.
    for (const QString& name : {result.restored, result.aside}) {
        if (name.isEmpty())
            continue;
        if (const QString problem = nameProblem(name); !problem.isEmpty())
            throw Error(problem + QStringLiteral(": ") + name);
    }
    // An existing target is refused, so the script is never loaded into a database that already
    // exists.
    if (exists(result.restored))
        throw Error(QStringLiteral("o banco ") + result.restored + QStringLiteral(" já existe"));
    result.liveExisted = exists(request.database);
    m_watcher.stage(QStringLiteral("Conferindo as referências do script a outros bancos"));
    // Found before any change, so that the fingerprint below covers every database the script can
    // reach.
    const QStringList reached = reachedDatabases(script, manifest, request.database, result.restored);
    if (request.replace) {
        // Without `again` and `databaseWord`, restoring "loja" hints "sentinoractl restaurar loja
        // --como loja".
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
        // The safety backup comes after every check and before CREATE DATABASE.
        result.safetyBackup = backUpDatabase(m_ctx, m_state, m_gauge, request.database);
        markSafety(result.safetyBackup);
    }

    const QString client = ScriptLoader::find(searchPath);
    if (client.isEmpty())
        throw Error(QStringLiteral("cliente mariadb não encontrado"));
    ConnectionSettings login = m_ctx.db.settings();
    login.database.clear();
    Connection server(login);
    // Taken before CREATE; the new database is left out of `reached`, so its appearance is no
    // change.
    const ObjectFingerprint before = ObjectFingerprint::read(server, reached);
    // Outside the try: when CREATE itself fails, no database of that name is dropped.
    server.execute({QStringLiteral("CREATE DATABASE ") + q(result.restored)});
    try {
        m_watcher.stage(QStringLiteral("Carregando o script em ") + result.restored);
        // Under another name, the script's references to the database it
        // was made of point at the new one: the live database stays as it is.
        std::optional<DatabaseRewriter> rewriter;
        if (result.restored != request.database)
            rewriter.emplace(request.database, result.restored);
        ScriptLoader(client, login)
            .load(
                script, result.restored, [this](qint64 done, qint64 total) { m_watcher.loaded(done, total); },
                rewriter ? &*rewriter : nullptr);
        // Logged only when a renamed load rewrote at least one reference.
        if (rewriter && rewriter->rewritten() > 0) {
            result.rewritten = rewriter->rewritten();
            m_ctx.log.append(QStringLiteral("Referências do script ao banco %1 feitas ao banco %2: %3")
                                 .arg(request.database, result.restored)
                                 .arg(result.rewritten));
        }
        // Any change in a reached database fails the restore, and the new database is then
        // dropped.
        const QStringList changed = ObjectFingerprint::read(server, reached).changesSince(before);
        if (!changed.isEmpty())
            throw Error(QStringLiteral("a restauração mudou objetos fora do banco ") + result.restored +
                        QStringLiteral(": ") + changed.join(QStringLiteral(", ")));
        m_watcher.stage(QStringLiteral("Conferindo o banco ") + result.restored +
                        QStringLiteral(" com o manifesto"));
        Connection db(login);
        result.match = ManifestCheck::database(db, result.restored, manifest);
        if (!result.match.matches())
            throw Error(QStringLiteral("o banco restaurado não confere com o manifesto: ") +
                        result.match.reasons.join(QStringLiteral("; ")));
        // The swap comes last, after every check; its warnings go into the result, and an Error it
        // throws also drops the restored database.
        if (request.replace) {
            m_watcher.stage(QStringLiteral("Trocando as tabelas do banco ") + request.database);
            result.warnings = TableSwap(login, m_ctx.log, SwapJournal::pathFor(m_ctx.paths))
                                  .run(request.database, result.restored, result.aside);
        }
    } catch (const Error&) {
        // dropQuietly catches its own Error, so `throw;` passes on the original one.
        dropQuietly(result.restored);
        throw;
    }
    return result;
}

} // namespace sentinora
