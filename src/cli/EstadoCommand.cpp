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
#include "status/StatusReport.h"
#include "status/StatusSummary.h"
#include "system/Platform.h"
#include "verify/BackupVerification.h"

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

constexpr int missingTable = 1146;

QString quoted(const QString& name)
{
    return u'`' + QString(name).replace(u'`', QStringLiteral("``")) + u'`';
}

// `db` is on the server, in no database: the shop's own tables are read in
// `mainDatabase` by name, so a server without it (a new machine before its
// restore) still answers for the rest.
void readDatabase(ServerStatus& status, Connection& db, GoodBackups& inventory)
{
    const ResultSet names = db.query({QStringLiteral("show databases")});
    QStringList databases;
    bool mainThere = false;
    for (int row = 0; row < names.rowCount(); ++row) {
        const QString name = names.value(row, 0).toString();
        mainThere = mainThere || name.compare(status.mainDatabase, Qt::CaseInsensitive) == 0;
        if (!isExcludedDatabase(name))
            databases.append(name);
    }
    status.serverRead = true;
    status.mainDatabaseMissing = !status.mainDatabase.isEmpty() && !mainThere;

    if (status.mainDatabase.isEmpty()) {
        status.ultBackupError = QStringLiteral("[Conexao] Banco vazio");
        status.mail.error = status.ultBackupError;
    } else if (mainThere) {
        const QString main = quoted(status.mainDatabase);
        try {
            const ResultSet last =
                db.query({QStringLiteral("select ultbackup from %1.cadparametos").arg(main),
                          QStringLiteral(" limit 1")});
            status.ultBackup = last.isEmpty() ? QDateTime() : last.value(0, 0).toDateTime();
        } catch (const DbError& error) {
            status.ultBackupError = error.message();
        }

        try {
            const ResultSet mail =
                db.query({QStringLiteral("select count(*), min(DataHora) from %1.cademail").arg(main),
                          QStringLiteral(" where Enviado='N' and LENGTH(trim(Mensagem))>50")});
            status.mail.pending = mail.value(0, 0).toInt();
            status.mail.oldest = mail.value(0, 1).toDateTime();
            status.mail.read = true;
        } catch (const DbError& error) {
            // No queue table yet: the agent makes it at its first connect.
            status.mail.read = error.nativeCode() == missingTable;
            status.mail.error = error.message();
        }
    }

    for (const QString& name : std::as_const(databases))
        status.databases.append({inventory.of(name), Level::Ok, {}, {}, {}});
}

// What the agent's state file adds to each database: since when it is
// watched, and a failed test restore.
void readChecks(ServerStatus& status)
{
    const QHash<QString, QDateTime> seen = FirstSeen::read(status.stateFile);
    const QJsonObject checks = readStateSection(status.stateFile, BackupVerification::verifySection);
    for (DatabaseStatus& db : status.databases) {
        const QString& name = db.backups.database;
        db.watchedSince = seen.value(name);
        const QJsonObject check = checks.value(name).toObject();
        QStringList reasons;
        for (const QJsonValue& reason : check.value(QStringLiteral("motivos")).toArray())
            reasons.append(reason.toString());
        if (reasons.isEmpty() || BackupVerification::isInstrumentationSchema(name))
            continue;
        const QDateTime time =
            QDateTime::fromString(check.value(QStringLiteral("hora")).toString(), Qt::ISODate);
        db.failedCheck = QStringLiteral("de ") + time.toString(QStringLiteral("yyyy-MM-dd HH:mm")) +
                         QStringLiteral(": ") + reasons.join(QStringLiteral("; "));
    }
}

void printStatus(const ServerStatus& status, bool json)
{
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

// The backups, the disk, the test restores and the jobs: what the backup
// folder and the state file say, with the database's figures when `db` could
// be read. Judges and prints the status; its level is the exit status.
int finishStatus(ServerStatus& status, const QString& folder, const QString& root, bool json,
                 const std::function<void(GoodBackups&)>& readServer)
{
    // A folder this account may not look into is not a folder without
    // backups; one that is not there yet is.
    if (!folder.isEmpty() && ::access(QFile::encodeName(folder).constData(), R_OK | X_OK) != 0 &&
        errno != ENOENT)
        status.backupFolderError = QStringLiteral("pasta de backups ilegível para esta conta: %1 (%2)")
                                       .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    const BackupFolder backups(folder, status.now);
    ArchiveCheck archives;
    GoodBackups inventory(backups, archives);
    if (readServer)
        readServer(inventory);
    if (!status.serverRead) {
        status.databases.clear();
        for (const QString& name : backups.databases()) {
            // The server's accounts ("mysql") are no database of the shop.
            if (!isExcludedDatabase(name))
                status.databases.append({inventory.of(name), Level::Ok, {}, {}, {}});
        }
    }

    if (status.disk.error.isEmpty()) {
        status.disk.path = QFileInfo::exists(folder) ? folder : root;
        try {
            const DiskSpace space = createPlatform(QString())->diskSpace(status.disk.path);
            status.disk.total = space.total;
            status.disk.free = space.free;
        } catch (const Error& error) {
            status.disk.error = error.message();
        }
    }

    readChecks(status);
    try {
        status.jobs = JobStateFile(status.stateFile).jobs();
    } catch (const Error& error) {
        status.jobsError = error.message();
    }

    status.evaluate();
    printStatus(status, json);
    return int(status.level);
}

// The group that may read `path` (its own, else its folder's), by name.
QString groupOf(const QString& path)
{
    for (const QString& candidate : {path, QFileInfo(path).absolutePath()}) {
        struct stat info
        {
        };
        if (::stat(QFile::encodeName(candidate).constData(), &info) != 0)
            continue;
        if (const group* g = ::getgrgid(info.st_gid))
            return QString::fromLocal8Bit(g->gr_name);
        return QString::number(info.st_gid);
    }
    return QStringLiteral("sentinora");
}

QString accountName()
{
    if (const passwd* account = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(account->pw_name);
    return QString::number(::geteuid());
}

// An account that may not read the settings (a monitoring system's): the
// answer comes from the agent's state file and the backup folder, as far
// as its group may look; the database's figures are not read.
int estadoFromState(ServerStatus& status, const QString& root, bool json)
{
    const Paths paths(root, QCoreApplication::applicationFilePath());
    status.stateFile = paths.stateFile();
    if (::access(QFile::encodeName(status.stateFile).constData(), R_OK) != 0) {
        const QString group = groupOf(status.stateFile);
        status.level = Level::Unknown;
        status.problems.append(
            QStringLiteral("sem permissão de leitura: a conta %1 não lê %2 nem %3; para monitorar, "
                           "acrescente-a ao grupo %4 (usermod -aG %4 %1)")
                .arg(accountName(), status.settingsFile, status.stateFile, group));
        if (json)
            printStatus(status, json);
        else
            printLine(stdout, QStringLiteral("SENTINORA UNKNOWN - ") + status.problems.first());
        return int(status.level);
    }
    const StatusSummary summary = StatusSummary::read(status.stateFile);
    status.monitorOnly = true;
    status.serverError = StatusSummary::noServerAccess;
    status.server = summary.server.isEmpty() ? StatusSummary::noServerAccess : summary.server;
    status.mainDatabase = summary.mainDatabase;
    if (summary.backupHours > 0)
        status.thresholds.backupHours = summary.backupHours;
    else
        status.guesses.append(
            QStringLiteral("HorasBKP=%1, o padrão: o agente ainda não gravou seu resumo em %2")
                .arg(status.thresholds.backupHours)
                .arg(status.stateFile));
    status.thresholds.diskCriticalPercent = diskAlertAbovePercent;
    // The repository comes from the agent's summary instead of the settings;
    // copies recorded in the state file show there is one.
    status.offsite = OffsiteStatus::read(QString(), status.stateFile);
    status.offsite.configured = !summary.offsiteRepository.isEmpty() || !status.offsite.newest.isEmpty() ||
                                !status.offsite.repositoryError.isEmpty();
    status.offsite.repository = summary.offsiteRepository;
    if (summary.offsiteRepository.isEmpty() && !summary.written.isValid())
        status.guesses.append(
            status.offsite.configured
                ? QStringLiteral("cópia externa configurada: o arquivo de estado registra cópias")
                : QStringLiteral("sem cópia externa configurada: o arquivo de estado não "
                                 "registra nenhuma cópia"));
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
    return finishStatus(status, folder, root, json, {});
}

} // namespace

int runEstado(const SettingsLocation& settingsFile, const QString& rootOverride, bool json)
{
    ServerStatus status;
    status.now = SystemClock().now();
    status.settingsFile = settingsFile.path();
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
    BackupSchedule schedule(settingsFile.path());
    schedule.LerINI();
    status.thresholds.backupHours = schedule.horasBkp();
    status.thresholds.diskCriticalPercent = diskAlertAbovePercent;
    status.mainDatabase = settings.connection.database;
    status.server = settings.connection.server;
    status.stateFile = paths.stateFile();
    status.offsite = OffsiteStatus::read(settingsFile.path(), status.stateFile);

    QString folder;
    try {
        folder = backupFolder(paths);
    } catch (const Error& error) {
        status.disk.error = error.message();
    }
    return finishStatus(status, folder, settings.root, json, [&](GoodBackups& inventory) {
        // Read-only: none of the main connection's set-up statements run
        // here. On the server alone: the shop's database is read by name.
        ConnectionSettings login = settings.connection;
        login.database.clear();
        Connection db(login);
        QString refusal;
        if (connectWithFallbacks(db, login.fallbackPasswords, &refusal)) {
            try {
                readDatabase(status, db, inventory);
            } catch (const DbError& error) {
                status.serverRead = false;
                status.serverError = error.message();
            }
        } else {
            status.serverError = connectFailureText(login, refusal);
        }
    });
}

} // namespace sentinora
