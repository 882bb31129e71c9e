// sentinoractl: runs one job of the agent once, from a terminal or cron.
#include "BackupsCommand.h"
#include "CliSession.h"
#include "EstadoCommand.h"
#include "RestoreCommand.h"
#include "config/IniFile.h"
#include "config/SettingsLocation.h"
#include "core/BuildInfo.h"
#include "core/Errors.h"
#include "core/QtTranslation.h"
#include "jobs/JobCatalogue.h"
#include "restore/TableSwap.h"
#include "system/RuntimeFolder.h"
#include "system/StopSignals.h"
#include "verify/Leftovers.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <exception>

using namespace sentinora;

namespace {

// Exit codes are 0 when the job ran with no failure, 1 when it failed or one of its steps reported
// a failure, and 2 for a usage mistake or settings that cannot be used.
constexpr int exitError = 1;
constexpr int exitUsage = 2;

QString jobList()
{
    // Lists the catalogue jobs meant for the command, then the three jobs that parse their own
    // arguments. Each name is left-aligned in 16 columns.
    QString text = QStringLiteral("Tarefas:\n");
    for (const CatalogueJob& job : jobCatalogue()) {
        if (job.inCommand)
            text += QStringLiteral("  %1  %2\n").arg(job.name, -16).arg(job.summary);
    }
    text += QStringLiteral("  %1  %2\n").arg(QStringLiteral("estado"), -16).arg(estadoSummary());
    text += QStringLiteral("  %1  %2\n").arg(QStringLiteral("backups"), -16).arg(backupsSummary());
    text += QStringLiteral("  %1  %2\n").arg(QStringLiteral("restaurar"), -16).arg(restaurarSummary());
    return text;
}

// Jobs whose work is the shop's own database ([Conexao] Banco): the others
// (the backups' checks, the off-site copies' upkeep, the support files, the
// disk) also run on a server where that database is not there yet, as on a
// new machine before its restore.
bool needsShopDatabase(JobId id)
{
    switch (id) {
    case JobId::Suporte:
    case JobId::Vigia:
    case JobId::Disco:
    case JobId::Verificar:
    case JobId::VerificarRemoto:
    case JobId::Idade:
    case JobId::RemotoLimpeza:
    case JobId::RemotoConferencia:
        return false;
    default:
        return true;
    }
}

} // namespace

int main(int argc, char* argv[])
{
    // From a root shell or cron: no warning from Qt on every run.
    RuntimeFolder::ensure();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sentinoractl"));
    QCoreApplication::setApplicationVersion(buildinfo::version());
    installQtTranslation();
    // Ctrl-C, or SIGTERM from cron or the agent: the line goes with the
    // activity log's, with its priority when the agent reads them back.
    StopSignals::install(fileno(stdout), qEnvironmentVariableIsSet(ActivityLog::priorityVariable)
                                             ? ActivityLog::journalPrefix(ActivityLog::Priority::Warning)
                                             : QString());

    // One parser holds the options of every job, so an option belonging to another job is still
    // accepted and simply not used.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Executa uma tarefa do Sentinora uma vez.\n\n") +
                                     jobList());
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption configOption(
        QStringLiteral("config"),
        QStringLiteral("Arquivo de configuração (padrão: sentinora.ini ao lado do programa quando existe, "
                       "senão ") +
            SettingsLocation::systemFile() + QStringLiteral(")."),
        QStringLiteral("arquivo"));
    const QCommandLineOption jsonOption(QStringLiteral("json"),
                                        QStringLiteral("estado: a saída em JSON, para programas."));
    const QCommandLineOption rootOption(
        QStringLiteral("root"),
        QStringLiteral("Pasta que faz o papel do drive C: (sobrepõe [Sistema] Raiz)."),
        QStringLiteral("pasta"));
    const QCommandLineOption noWaitOption(
        QStringLiteral("sem-esperar"),
        QStringLiteral("backup, verificar: com a pasta de backups em uso por outra execução, termina logo "
                       "(código 1) dizendo quem a usa, em vez de aguardar."));
    parser.addOption(configOption);
    parser.addOption(rootOption);
    parser.addOption(noWaitOption);
    parser.addOption(jsonOption);
    const QCommandLineOption remoteOption(
        QStringLiteral("remoto"),
        QStringLiteral("restaurar BANCO: a partir da cópia externa (restic); --de é então o snapshot "
                       "(padrão: o mais novo do banco). backups: lista as cópias externas de cada banco. "
                       "verificar: restaura a cópia externa mais nova de cada banco."));
    parser.addOption(remoteOption);
    addRestoreOptions(parser);
    parser.addPositionalArgument(QStringLiteral("tarefa"), QStringLiteral("A tarefa a executar."));

    // A malformed command line, such as an unknown option or a missing option value, exits 2
    // before any settings are read.
    if (!parser.parse(app.arguments())) {
        printLine(stderr, parser.errorText());
        return exitUsage;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        printLine(stdout, parser.helpText());
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        printLine(stdout, QStringLiteral("sentinoractl ") + buildinfo::version());
        return 0;
    }
    const QStringList positional = parser.positionalArguments();
    const SettingsLocation settingsFile =
        SettingsLocation::find(parser.value(configOption), QCoreApplication::applicationFilePath());
    // backups and restaurar take any number of arguments after their name, so they are sent off
    // before the one-argument check below.
    if (!positional.isEmpty() && positional.first() == u"backups")
        return runBackups(settingsFile, parser.value(rootOption), positional.mid(1), parser.isSet(jsonOption),
                          parser.isSet(remoteOption));
    if (!positional.isEmpty() && positional.first() == u"restaurar")
        return runRestaurar(settingsFile, parser, positional.mid(1));
    if (positional.size() != 1) {
        printLine(
            stderr,
            QStringLiteral("Uso: sentinoractl [--config ARQUIVO] [--root PASTA] [--sem-esperar] TAREFA\n") +
                jobList());
        return exitUsage;
    }
    // Answers by the monitoring-plugin convention, unreadable settings included.
    if (positional.first() == u"estado")
        return runEstado(settingsFile, parser.value(rootOption), parser.isSet(jsonOption));
    const CatalogueJob* job = findJob(positional.first());
    // verificar with --remoto is swapped for the catalogue's remote verification before the job is
    // checked against the command.
    if (job && job->id == JobId::Verificar && parser.isSet(remoteOption))
        job = &catalogueJob(JobId::VerificarRemoto);
    // A name missing from the catalogue, or one not meant for the command, is a usage error that
    // shows the job list.
    if (!job || !job->inCommand) {
        printLine(stderr, QStringLiteral("Tarefa desconhecida: ") + positional.first() + u'\n' + jobList());
        return exitUsage;
    }

    const QString configPath = settingsFile.path();
    // Unreadable settings exit 2 before the file is parsed.
    if (!settingsFile.readable()) {
        printLine(stderr, settingsFile.missingMessage());
        return exitUsage;
    }
    IniFile ini(configPath);
    ini.load();
    Settings settings = Settings::read(ini);
    // --root replaces [Sistema] Raiz before the root check, so a usable --root makes a bad Raiz
    // harmless for this run.
    if (parser.isSet(rootOption))
        settings.root = parser.value(rootOption);
    if (const QString problem = settings.rootProblem(); !problem.isEmpty()) {
        printLine(stderr, problem);
        return exitUsage;
    }
    Paths paths(settings.root, QCoreApplication::applicationFilePath());

    try {
        CliSession session(std::move(settings), std::move(paths), configPath);
        // An empty wait makes backup and verificar give up at once when the folder is in use, as
        // --sem-esperar's help says.
        if (parser.isSet(noWaitOption))
            session.backupState().lockWait = {};
        // These steps run in this order before the job. A throw from any of them ends the run with
        // exit 1 before the job starts.
        removeLeftovers(session.paths(), session.context().log);
        session.connect(needsShopDatabase(job->id));
        finishInterruptedSwap(session.context());
        session.run(*job);
        // 0 only when every step did its work: a failure the job went on
        // from was printed on standard error as it happened.
        if (session.failures() > 0)
            return exitError;
    } catch (const Error& error) {
        printLine(stderr, error.message());
        return exitError;
    } catch (const std::exception& error) {
        printLine(stderr, errorText(error));
        return exitError;
    }
    return 0;
}
