/*
 * Judges the backups, disk, test restores, off-site copies and jobs into one ServerStatus, prints
 * it as a table or as indented JSON, and returns its level as the exit status. With a readable
 * settings file, the status is read using the settings, the schedule's backup hours and a
 * connection to the server alone. When the file exists but reading it is denied, the status comes
 * from the agent's state file and the backup folder instead. Each path ends in a single print to
 * standard output before returning.
 */
#include "EstadoCommand.h"

#include "CliSession.h"
#include "backup/BackupFiles.h"
#include "backup/BackupFolder.h"
#include "backup/GoodBackups.h"
#include "config/BackupSchedule.h"
#include "config/IniFile.h"
#include "config/Paths.h"
#include "config/Settings.h"
#include "config/SettingsLocation.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/FirstSeen.h"
#include "core/StateSection.h"
#include "db/Connection.h"
#include "db/MainConnection.h"
#include "mail/AlertMails.h"
#include "status/OffsiteStatus.h"
#include "status/ServerStatus.h"
#include "status/StatusReading.h"
#include "status/StatusReport.h"
#include "status/StatusSummary.h"
#include "system/Platform.h"
#include "verify/BackupVerification.h"
#include "verify/SwapJournal.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <cerrno>
#include <cstring>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sentinora {
namespace {

void printStatus(const ServerStatus& status, bool json)
{
    // The JSON form is statusJson's object, indented. The table form is statusTable's text. Either
    // one goes to standard output in one printLine call.
    printLine(stdout,
              json ? QString::fromUtf8(QJsonDocument(statusJson(status)).toJson(QJsonDocument::Indented))
                   : statusTable(status));
}

} // namespace

QString estadoSummary()
{
    return QStringLiteral("mostra se o servidor está seguro: backups, e-mails, disco e tarefas "
                          "(--json; saída 0/1/2/3)");
}

namespace {

// The backups, the disk, the test restores and the jobs, judged and
// printed; the level is the exit status.
int finishStatus(ServerStatus& status, const QString& folder, const QString& root, bool json)
{
    // The level readLocalStatus leaves is cast straight to the exit status. This relies on Level's
    // values being the 0 to 3 codes the header lists.
    ArchiveCheck archives;
    readLocalStatus(status, folder, root, archives, {});
    printStatus(status, json);
    return int(status.level);
}

// The group that may read `path` (its own, else its folder's), by name.
QString groupOf(const QString& path)
{
    // Tries the file first, then its folder, so a state file that is missing still yields the
    // group of the folder it would sit in. If stat fails on both, the fixed name sentinora is
    // returned.
    for (const QString& candidate : {path, QFileInfo(path).absolutePath()}) {
        struct stat info
        {
        };
        if (::stat(QFile::encodeName(candidate).constData(), &info) != 0)
            continue;
        // A gid with no group entry is given by number, so the usermod hint still names a group.
        if (const group* g = ::getgrgid(info.st_gid))
            return QString::fromLocal8Bit(g->gr_name);
        return QString::number(info.st_gid);
    }
    return QStringLiteral("sentinora");
}

QString accountName()
{
    // Names the effective account, or gives its number when no passwd entry exists.
    if (const passwd* account = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(account->pw_name);
    return QString::number(::geteuid());
}

// An account that may not read the settings (a monitoring system's): the
// answer comes from the agent's state file and the backup folder, as far
// as its group may look; the database's figures are not read.
int estadoFromState(ServerStatus& status, const QString& root, bool json)
{
    // Without the settings, the root is the command-line one or the default, and the paths are
    // derived from it alone.
    const Paths paths(root, QCoreApplication::applicationFilePath());
    status.stateFile = paths.stateFile();
    // An unreadable state file gives one Unknown report naming both files and the group to join.
    // For example, with account mon and group sentinora, the message ends "(usermod -aG sentinora
    // mon)".
    if (::access(QFile::encodeName(status.stateFile).constData(), R_OK) != 0) {
        const QString group = groupOf(status.stateFile);
        status.level = Level::Unknown;
        status.problems.append(
            QStringLiteral("sem permissão de leitura: a conta %1 não lê %2 nem %3; para monitorar, "
                           "acrescente-a ao grupo %4 (usermod -aG %4 %1)")
                .arg(accountName(), status.settingsFile, status.stateFile, group));
        // Without JSON, the output is a single plugin-style line. status.problems was empty on
        // entry, so first() is the message just appended.
        if (json)
            printStatus(status, json);
        else
            printLine(stdout, QStringLiteral("SENTINORA UNKNOWN - ") + status.problems.first());
        return int(status.level);
    }
    const StatusSummary summary = StatusSummary::read(status.stateFile);
    // The database is never reached on this path, so the server error is set to the no-access
    // text. A summary without a server name shows that text as the server as well.
    status.monitorOnly = true;
    status.serverError = StatusSummary::noServerAccess;
    status.server = summary.server.isEmpty() ? StatusSummary::noServerAccess : summary.server;
    status.mainDatabase = summary.mainDatabase;
    // A summary without a positive HorasBKP keeps the default backup-age threshold and records
    // that as a guess, so the report shows the limit is assumed.
    if (summary.backupHours > 0)
        status.thresholds.backupHours = summary.backupHours;
    else
        status.guesses.append(
            QStringLiteral("HorasBKP=%1, o padrão: o agente ainda não gravou seu resumo em %2")
                .arg(status.thresholds.backupHours)
                .arg(status.stateFile));
    // The disk threshold is the built-in one, because the settings that could change it are not
    // read here.
    status.thresholds.diskCriticalPercent = diskAlertAbovePercent;
    // The repository comes from the agent's summary instead of the settings;
    // copies recorded in the state file show there is one.
    status.offsite = OffsiteStatus::read(QString(), status.stateFile);
    // Counted as configured when any one of three traces exists: a repository in the summary, a
    // newest copy recorded in the state file, or an error reading the repository. For example, an
    // empty repository with a recorded copy still counts.
    status.offsite.configured = !summary.offsiteRepository.isEmpty() || !status.offsite.newest.isEmpty() ||
                                !status.offsite.repositoryError.isEmpty();
    status.offsite.repository = summary.offsiteRepository;
    // The guess is added only when the summary names no repository and has no valid written time.
    // A written summary with an empty repository is taken as the agent's own answer.
    if (summary.offsiteRepository.isEmpty() && !summary.written.isValid())
        status.guesses.append(
            status.offsite.configured
                ? QStringLiteral("cópia externa configurada: o arquivo de estado registra cópias")
                : QStringLiteral("sem cópia externa configurada: o arquivo de estado não "
                                 "registra nenhuma cópia"));
    // The summary's folder wins. Without it, the folder derived from the root is used and noted as
    // a guess. If deriving it throws, the message becomes the disk error and an empty folder is
    // passed on.
    QString folder = summary.backupFolder;
    if (folder.isEmpty()) {
        try {
            folder = backupFolder(paths);
            status.guesses.append(QStringLiteral("pasta de backups ") + folder +
                                  QStringLiteral(", a da raiz: o agente ainda não gravou seu resumo"));
        } catch (const Error& error) {
            status.disk.error = error.message();
        }
    }
    return finishStatus(status, folder, root, json);
}

} // namespace

// Takes the time once, so every age in the report is measured from the same instant.
int runEstado(const SettingsLocation& settingsFile, const QString& rootOverride, bool json)
{
    ServerStatus status;
    status.now = SystemClock().now();
    status.settingsFile = settingsFile.path();
    // There are three cases. A readable file gives the full status. A denied file gives the
    // state-file status under the override or the default root. Anything else, such as a missing
    // file, gives Unknown with the missing message.
    if (!settingsFile.readable()) {
        if (settingsFile.denied())
            return estadoFromState(status, rootOverride.isEmpty() ? Paths::defaultRoot() : rootOverride,
                                   json);
        status.level = Level::Unknown;
        status.problems.append(settingsFile.missingMessage());
        printStatus(status, json);
        return int(status.level);
    }
    IniFile ini(settingsFile.path());
    ini.load();
    Settings settings = Settings::read(ini);
    if (!rootOverride.isEmpty())
        settings.root = rootOverride;
    const Paths paths(settings.root, QCoreApplication::applicationFilePath());
    // The schedule is read from the same settings file for horasBkp, the backup-age threshold
    // handed to readConfiguredStatus.
    BackupSchedule schedule(settingsFile.path());
    schedule.LerINI();
    ArchiveCheck archives;
    // Read-only: none of the main connection's set-up statements run here.
    // On the server alone: the shop's database is read by name.
    ConnectionSettings login = settings.connection;
    // login is a copy, so clearing its database leaves settings.connection untouched for
    // readConfiguredStatus.
    login.database.clear();
    Connection db(login);
    // The connection is attempted only when readConfiguredStatus calls the lambda. On failure, the
    // lambda stores the server's refusal in serverError and returns null. db lives in this frame,
    // so the returned pointer stays valid for the whole call.
    readConfiguredStatus(status, settings, paths, schedule.horasBkp(), archives,
                         [&](ServerStatus& s) -> Connection* {
                             QString refusal;
                             if (connectWithFallbacks(db, login.fallbackPasswords, &refusal))
                                 return &db;
                             s.serverError = connectFailureText(login, refusal);
                             return nullptr;
                         });
    printStatus(status, json);
    return int(status.level);
}

} // namespace sentinora
