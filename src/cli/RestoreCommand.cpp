/*
 * Restores one database, or the server's accounts, from the local backup folder or from the
 * off-site copy. runRestaurar checks the option combinations and reads the settings with the
 * database cleared, then builds a CliSession and hands off to restore or restoreAccounts. restore
 * takes the restore lock, finishes any interrupted table swap, picks or fetches a backup, and asks
 * on the terminal before a replacement. It then runs DatabaseRestore and logs next steps as
 * commands ready to paste. Errors inside the session go to the log's failure line, and errors
 * outside it go straight to standard error. Both give exit 1; wrong use gives 2.
 */
#include "RestoreCommand.h"

#include "CliSession.h"
#include "CommandSettings.h"
#include "RestoreProgress.h"
#include "backup/BackupFiles.h"
#include "backup/BackupManifest.h"
#include "backup/GoodBackups.h"
#include "backup/HeldFolder.h"
#include "backup/ServerAccounts.h"
#include "config/SettingsLocation.h"
#include "core/Errors.h"
#include "offsite/OffsiteJobs.h"
#include "offsite/OffsiteRestore.h"
#include "offsite/RemoteSettings.h"
#include "offsite/Restic.h"
#include "restore/BackupChoice.h"
#include "restore/RestoreLock.h"
#include "restore/TableSwap.h"
#include "verify/Leftovers.h"
#include "verify/SwapJournal.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <poll.h>
#include <unistd.h>

namespace sentinora {
namespace {

constexpr int exitFailed = 1;
constexpr int exitUsage = 2;
// Ten minutes for the typed answer, and two hours for the archivers to finish after a restore.
constexpr int answerLimitMs = 10 * 60 * 1000;
constexpr int archiverLimitMs = 2 * 3600 * 1000;

// Asks on the terminal; false unless the answer is yes within the limit.
bool confirmed(const QString& question)
{
    printLine(stdout, question + QStringLiteral(" Digite sim para confirmar:"));
    // poll waits up to answerLimitMs for input; a timeout (0) or an error (-1) counts as no. One
    // read takes at most 63 bytes, keeping the last byte of the buffer zero.
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, answerLimitMs) <= 0)
        return false;
    char answer[64] = {};
    const ssize_t size = ::read(STDIN_FILENO, answer, sizeof answer - 1);
    // The answer is trimmed and lower-cased, so "SIM" followed by a newline or " s " both count. A
    // failed read gives an empty text, which is a no.
    const QString text = QString::fromLocal8Bit(answer, size > 0 ? size : 0).trimmed().toLower();
    return text == u"sim" || text == u"s";
}

// `word` as one word of a shell command line: as it is when nothing in it
// means anything to the shell, else in single quotes.
QString shellWord(const QString& word)
{
    // Letters, digits and a few punctuation marks pass unquoted. A word starting with a dash is
    // quoted as well.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:@%+=,-]+$"));
    if (plain.match(word).hasMatch() && !word.startsWith(u'-'))
        return word;
    // Each single quote inside becomes '\'' (close, escaped quote, reopen), so O'Neil becomes
    // 'O'\''Neil'.
    return u'\'' + QString(word).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

// `name` as SQL writes it between backticks.
QString sqlName(const QString& name)
{
    // A backtick is doubled, so a`b becomes `a``b`.
    return u'`' + QString(name).replace(u'`', QStringLiteral("``")) + u'`';
}

// The command that restores `backup` again: from the backup folder by its
// stamp, or from the off-site `snapshot` it came from.
QString againCommand(const QString& database, const FolderBackup& backup, const QString& snapshot)
{
    // A local backup is named by its stamp in the ddMMyyyy_hhmmss form that --de accepts. An
    // off-site one is named by its snapshot after --remoto --de.
    return QStringLiteral("sentinoractl restaurar ") + shellWord(database) +
           (snapshot.isEmpty() ? QStringLiteral(" --de ") +
                                     shellWord(backup.stamp.toString(QStringLiteral("ddMMyyyy_hhmmss")))
                               : QStringLiteral(" --remoto --de ") + shellWord(snapshot));
}

// `snapshot`: the off-site snapshot restored from; empty: the backup folder.
// The commands a hint names find what they name where they look, can be
// pasted into a shell as they are, and a hint never names a database in use
// to drop.
void printOutcome(CliSession& session, const FolderBackup& backup, const RestoreRequest& request,
                  const RestoreResult& result, double seconds)
{
    ActivityLog& log = session.context().log;
    const RegionalFormats& formats = session.context().formats;
    const QString what = QStringLiteral("backup de ") + formats.dateTime(backup.stamp) +
                         QStringLiteral(" (%1 tabelas, %2 linhas, %3 s)")
                             .arg(result.match.tables)
                             .arg(result.match.rows)
                             .arg(formats.plainNumber(seconds));
    // Warnings from the restore are logged before the outcome and the next-step hint.
    for (const QString& warning : result.warnings)
        log.append(warning, ActivityLog::Priority::Warning);
    // On a replacement, the live database now holds the backup and the old tables sit in
    // result.aside. The hint offers only aside for dropping, never the database in use.
    if (request.replace) {
        log.append(QStringLiteral("Restauração do banco ") + request.database +
                   QStringLiteral(": substituído pelo ") + what);
        log.append(QStringLiteral("Backup de segurança do banco anterior: ") + result.safetyBackup);
        log.append(QStringLiteral("Tabelas anteriores em: ") + result.aside);
        log.append(QStringLiteral("Próximo passo: confira o banco ") + request.database +
                   QStringLiteral("; quando o banco ") + result.aside +
                   QStringLiteral(" não for mais necessário, apague-o (DROP DATABASE ") +
                   sqlName(result.aside) + QStringLiteral(")."));
        return;
    }
    log.append(QStringLiteral("Restauração do banco ") + request.database + QStringLiteral(": ") + what +
               QStringLiteral(" restaurado em ") + result.restored);
    // When the restore landed on the requested name itself, there is no second copy to compare or
    // drop, so the hint only asks for a check.
    if (result.restored == request.database) {
        log.append(QStringLiteral("Próximo passo: confira o banco ") + request.database +
                   QStringLiteral(", que volta a ser o banco em uso."));
        return;
    }
    const QString& again = request.again;
    const QString drop = QStringLiteral("; quando não precisar mais de ") + result.restored +
                         QStringLiteral(": DROP DATABASE ") + sqlName(result.restored) + QStringLiteral(".");
    // Otherwise the copy sits under another name. If the live database exists, the hint is the
    // same command with --substituir; if not, it is the command with --como and the quoted name,
    // which creates the database. Both hints end with the DROP of the restored copy.
    if (result.liveExisted)
        log.append(QStringLiteral("Próximo passo: compare ") + result.restored + QStringLiteral(" com ") +
                   request.database + QStringLiteral("; para pôr este backup no lugar do banco: ") + again +
                   QStringLiteral(" --substituir") + drop);
    else
        log.append(QStringLiteral("Próximo passo: o banco ") + request.database +
                   QStringLiteral(" não existe neste servidor; para criá-lo a partir deste backup: ") +
                   again + QStringLiteral(" --como ") + request.databaseWord + drop);
}

// The newest off-site copy of the database (or the snapshot `from`),
// brought back into `work` with its manifest, as a backup to restore.
FolderBackup remoteBackup(CliSession& session, const QString& settingsPath, const QString& database,
                          const QString& from, const QString& work, QString& snapshot)
{
    // The off-site settings are read from the given settings file, and a disabled copy fails with
    // its startup line.
    const RemoteSettings remote = RemoteSettings::readFile(settingsPath);
    if (!remote.enabled())
        throw Error(offsiteStartupLine(remote));
    const Restic restic = offsiteRestic(session.paths(), remote);
    if (const QString problem = restic.problem(); !problem.isEmpty())
        throw Error(problem);
    const RestoredCopy copy = OffsiteRestore(restic, nullptr).restore(database, from, work);
    FolderBackup backup;
    backup.database = database;
    // Dated by the manifest's dump start. The manifest is filled in because the confirmation and
    // DatabaseRestore both dereference it.
    backup.stamp = copy.manifest.dumpStart;
    backup.script = copy.script;
    backup.manifestPath = copy.manifestPath;
    backup.manifest = copy.manifest;
    session.context().log.append(QStringLiteral("Trazido da cópia externa (snapshot %1): %2")
                                     .arg(copy.snapshot, QFileInfo(copy.script).fileName()));
    // Returned through the out-parameter so againCommand can name this exact snapshot rather than
    // "newest".
    snapshot = copy.snapshot;
    return backup;
}

// `remoteSettings`: the settings file of the off-site repository to restore
// from; empty: from the backup folder.
int restore(CliSession& session, const QString& from, const RestoreRequest& request, bool ask,
            const QString& remoteSettings)
{
    JobContext& ctx = session.context();
    // Connects before any lock or file work, so a refused login fails before anything else
    // happens.
    session.connect();
    // The lock is taken before finishing any interrupted swap. If the journal file is still there
    // afterwards, the restore stops rather than swapping tables on top of an unfinished swap.
    const RestoreLock hold = RestoreLock::take(session.paths(), ctx.clock.now());
    finishInterruptedSwap(session.context(), true);
    if (QFileInfo::exists(SwapJournal::pathFor(session.paths())))
        throw Error(QStringLiteral("uma troca de tabelas interrompida não foi terminada"));
    // The work folder is created only when needed. For an off-site copy it is created at once,
    // since the copy is fetched into it. For a local backup without a script, it is created later,
    // and scriptOf receives its path.
    std::unique_ptr<HeldFolder> work;
    const auto makeWork = [&] {
        work = std::make_unique<HeldFolder>(restoreWorkParent(session.paths()), restoreWorkPrefix());
        if (!work->isValid())
            throw Error(QStringLiteral("pasta de restauração não criada: ") + work->errorString());
    };
    FolderBackup backup;
    QString snapshot;
    if (!remoteSettings.isEmpty()) {
        makeWork();
        backup = remoteBackup(session, remoteSettings, request.database, from, work->path(), snapshot);
    } else {
        const BackupFolder folder(backupFolder(session.paths()), ctx.clock.now());
        ArchiveCheck archives;
        GoodBackups good(folder, archives);
        backup = BackupChoice::pick(folder, good, request.database, from);
        ctx.log.append(QStringLiteral("Backup escolhido: ") + backup.file());
    }
    // Asked only for --substituir without --sim. The question shows the backup's date and the
    // manifest's row count. Anything but yes within the limit throws before the database is
    // touched.
    if (ask && !confirmed(QStringLiteral("Substituir o banco %1 pelo backup de %2 (%3 linhas)?")
                              .arg(request.database, ctx.formats.dateTime(backup.stamp))
                              .arg(backup.manifest->rows())))
        throw Error(QStringLiteral("restauração cancelada: sem confirmação"));

    // The safety backup's archiver keeps the folder until it ends.
    session.backupState().folderLock = hold.folder();
    if (backup.script.isEmpty())
        makeWork();
    // Progress lines also go to standard output only when it is a terminal; otherwise only the log
    // records the run.
    RestoreProgress progress(ctx.log, ::isatty(STDOUT_FILENO) ? stdout : nullptr);
    DatabaseRestore restore(ctx, session.backupState(), session.backupGauge(), progress);
    QElapsedTimer elapsed;
    elapsed.start();
    // asked is a copy, so the again command and the quoted name are added for printOutcome without
    // changing the caller's request.
    RestoreRequest asked = request;
    asked.again = againCommand(request.database, backup, snapshot);
    asked.databaseWord = shellWord(request.database);
    const QString script = restore.scriptOf(backup, work ? work->path() : QString());
    const RestoreResult result = restore.restore(script, *backup.manifest, asked);
    // Elapsed milliseconds become seconds, for example 12345 ms gives 12.345 s.
    printOutcome(session, backup, asked, result, double(elapsed.elapsed()) / 1000.0);
    // The folder lock held for the safety backup is dropped first. The wait then keeps the program
    // alive up to two hours so the archivers are not stopped half-way.
    session.backupState().folderLock.reset();
    session.backupState().archiver().waitForAll(archiverLimitMs);
    return 0;
}

// `restaurar --contas`: the accounts and grants of the newest accounts
// backup (or the one `from` names), from the backup folder or the off-site
// copy, created where the server lacks them.
int restoreAccounts(CliSession& session, const QString& from, bool includeRoot, const QString& remoteSettings)
{
    // Unlike restore, this takes no restore lock and does not look at the swap journal; it only
    // creates accounts.
    JobContext& ctx = session.context();
    session.connect();
    std::unique_ptr<HeldFolder> work;
    FolderBackup backup;
    QString snapshot;
    if (!remoteSettings.isEmpty()) {
        work = std::make_unique<HeldFolder>(restoreWorkParent(session.paths()), restoreWorkPrefix());
        if (!work->isValid())
            throw Error(QStringLiteral("pasta de restauração não criada: ") + work->errorString());
        backup =
            remoteBackup(session, remoteSettings, ServerAccounts::backupName, from, work->path(), snapshot);
    } else {
        const BackupFolder folder(backupFolder(session.paths()), ctx.clock.now());
        ArchiveCheck archives;
        GoodBackups good(folder, archives);
        backup = BackupChoice::pick(folder, good, ServerAccounts::backupName, from);
        ctx.log.append(QStringLiteral("Backup escolhido: ") + backup.file());
    }
    // A backup found without a script path cannot be loaded, since the accounts are read from the
    // script itself.
    if (backup.script.isEmpty())
        throw Error(QStringLiteral("o backup ") + backup.base +
                    QStringLiteral(" não tem o script das contas"));
    const ScriptReading reading = readScript(backup.script);
    // Both size and SHA-256 must match the manifest before anything is sent to the server, so a
    // changed or cut-short script is refused.
    if (reading.size != backup.manifest->size || reading.sha256 != backup.manifest->sha256)
        throw Error(QStringLiteral("o script das contas não confere com o manifesto (tamanho ou SHA-256): ") +
                    backup.script);
    QFile file(backup.script);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("script das contas ilegível: ") + backup.script);
    const ServerAccounts::Loaded loaded = ServerAccounts::load(ctx.db, file.readAll(), includeRoot);
    const QString none = QStringLiteral("nenhuma");
    // An empty list prints as "nenhuma"; for example, {a, b} prints as "a, b".
    const auto list = [&none](const QStringList& names) {
        return names.isEmpty() ? none : names.join(QStringLiteral(", "));
    };
    // The created accounts are always logged, even when none were created. Kept and skipped
    // accounts are logged only when present.
    ctx.log.append(QStringLiteral("Contas criadas com suas permissões: ") + list(loaded.created));
    if (!loaded.kept.isEmpty())
        ctx.log.append(QStringLiteral("Contas que já existiam, mantidas como estão: ") + list(loaded.kept));
    if (!loaded.skipped.isEmpty())
        ctx.log.append(QStringLiteral("Contas root não restauradas (a senha de root deste servidor fica; "
                                      "--incluir-root as traz): ") +
                       list(loaded.skipped));
    ctx.log.append(QStringLiteral("Restauração das contas: backup de ") + ctx.formats.dateTime(backup.stamp) +
                   (snapshot.isEmpty() ? QString() : QStringLiteral(" (snapshot ") + snapshot + u')'));
    return 0;
}

} // namespace

QString restaurarSummary()
{
    return QStringLiteral(
        "restaura um backup: BANCO [--de CARIMBO|ARQUIVO] [--como NOME] [--substituir] [--sim] [--remoto]; "
        "--contas as contas do servidor");
}

void addRestoreOptions(QCommandLineParser& parser)
{
    parser.addOption(
        {QStringLiteral("de"),
         QStringLiteral("restaurar: o backup pelo carimbo (ddmmaaaa_hhmmss) ou arquivo (padrão: o mais "
                        "recente bom)."),
         QStringLiteral("carimbo")});
    parser.addOption(
        {QStringLiteral("como"),
         QStringLiteral("restaurar: o nome do banco novo (padrão: BANCO_restaurado_aaaammdd_hhmmss)."),
         QStringLiteral("nome")});
    parser.addOption(
        {QStringLiteral("substituir"),
         QStringLiteral("restaurar: troca o banco em uso pelo backup, guardando antes um backup dele e "
                        "suas tabelas em BANCO_anterior_aaaammdd_hhmmss.")});
    parser.addOption(
        {QStringLiteral("sim"), QStringLiteral("restaurar --substituir: não pede confirmação.")});
    parser.addOption({QStringLiteral("contas"),
                      QStringLiteral("restaurar: as contas e permissões do servidor (sem BANCO); cria as "
                                     "que faltam, mantém as que existem e não traz as de root.")});
    parser.addOption(
        {QStringLiteral("incluir-root"), QStringLiteral("restaurar --contas: traz também as contas root.")});
}

int runRestaurar(const SettingsLocation& settingsFile, const QCommandLineParser& parser,
                 const QStringList& arguments)
{
    const bool accounts = parser.isSet(QStringLiteral("contas"));
    if (accounts) {
        // --contas takes no database name, and neither --como nor --substituir.
        if (!arguments.isEmpty() || parser.isSet(QStringLiteral("como")) ||
            parser.isSet(QStringLiteral("substituir"))) {
            printLine(stderr, QStringLiteral("Uso: sentinoractl restaurar --contas [--de CARIMBO|SNAPSHOT] "
                                             "[--remoto] [--incluir-root]"));
            return exitUsage;
        }
    } else if (parser.isSet(QStringLiteral("incluir-root"))) {
        printLine(stderr, QStringLiteral("--incluir-root só vale com restaurar --contas"));
        return exitUsage;
    }
    // Without --contas, exactly one argument, the database name, is required.
    if (!accounts && arguments.size() != 1) {
        printLine(
            stderr,
            QStringLiteral("Uso: sentinoractl restaurar BANCO [--de CARIMBO|ARQUIVO|SNAPSHOT] [--como NOME] "
                           "[--substituir] [--sim] [--remoto]"));
        return exitUsage;
    }
    RestoreRequest request;
    // For accounts, the accounts backup's name stands in as the database, so the failure message
    // and the picking code have a name to use.
    request.database = accounts ? ServerAccounts::backupName : arguments.first();
    request.target = parser.value(QStringLiteral("como"));
    request.replace = parser.isSet(QStringLiteral("substituir"));
    if (!request.replace && parser.isSet(QStringLiteral("sim"))) {
        // Nothing to confirm: whoever typed it meant a replacement, or
        // pasted the wrong line.
        printLine(stderr, QStringLiteral("restaurar --sim só vale com --substituir"));
        return exitUsage;
    }
    // Confirmation is needed only for a replacement typed without --sim.
    const bool ask = request.replace && !parser.isSet(QStringLiteral("sim"));
    // With no terminal on standard input, nobody could answer. This is refused at once instead of
    // waiting the ten-minute limit and then cancelling.
    if (ask && !::isatty(STDIN_FILENO)) {
        printLine(stderr, QStringLiteral("restaurar --substituir sem terminal para confirmar: use --sim"));
        return exitUsage;
    }
    // The --como name is checked before the settings are read or anything connects.
    if (parser.isSet(QStringLiteral("como"))) {
        if (const QString problem = DatabaseRestore::nameProblem(request.target); !problem.isEmpty()) {
            printLine(stderr, problem + QStringLiteral(": ") + request.target);
            return exitUsage;
        }
    }
    QString problem;
    // The settings file and the --root option give the settings; an unusable file or root is
    // treated as wrong use.
    std::optional<CommandSettings> settings =
        CommandSettings::read(settingsFile, parser.value(QStringLiteral("root")), problem);
    if (!settings) {
        printLine(stderr, problem);
        return exitUsage;
    }
    // A restore works on the server, never inside [Conexao] Banco: on a new
    // machine that database is what it brings back.
    settings->settings.connection.database.clear();
    try {
        CliSession session(std::move(settings->settings), std::move(settings->paths), settingsFile.path());
        // Leftovers are cleared before either kind of restore, while the log from the session is
        // already available.
        removeLeftovers(session.paths(), session.context().log);
        // --remoto reads the off-site settings from the same settings file as everything else.
        const QString remote = parser.isSet(QStringLiteral("remoto")) ? settingsFile.path() : QString();
        try {
            if (accounts)
                return restoreAccounts(session, parser.value(QStringLiteral("de")),
                                       parser.isSet(QStringLiteral("incluir-root")), remote);
            return restore(session, parser.value(QStringLiteral("de")), request, ask, remote);
        } catch (const Error& error) {
            // On standard error, once: the log's failure lines go there.
            session.context().log.appendFailure(
                (accounts ? QStringLiteral("Restauração das contas do servidor")
                          : QStringLiteral("Restauração do banco ") + request.database) +
                QStringLiteral(" não realizada: ") + error.message());
            // Errors raised by the restore are logged once, as a failure line, and give exit
            // status 1.
            return exitFailed;
        }
    } catch (const std::exception& error) {
        // This catches errors outside the restore, such as those raised while building the
        // session, where the log cannot report them; they are printed directly.
        printLine(stderr, QStringLiteral("Restauração não realizada: ") + errorText(error));
        return exitFailed;
    }
}

} // namespace sentinora
