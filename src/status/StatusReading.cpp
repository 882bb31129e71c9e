/*
 * Gathers everything `estado` judges into a ServerStatus, then judges it. readConfiguredStatus
 * fills the fields that come from the settings and the off-site status, then calls
 * readLocalStatus. readLocalStatus lists the local backups and lets a callback read the server
 * through readServerFigures, falling back to the backup folder's databases when the server could
 * not be read. It then measures the disk, adds the state file's checks, swap journal and jobs, and
 * calls evaluate last. The order matters: readChecks needs the final list of databases, and
 * evaluate needs every field filled.
 */
#include "StatusReading.h"

#include "backup/BackupFiles.h"
#include "backup/BackupFolder.h"
#include "backup/GoodBackups.h"
#include "config/Paths.h"
#include "config/Settings.h"
#include "core/Errors.h"
#include "core/FirstSeen.h"
#include "core/JobStateFile.h"
#include "core/StateSection.h"
#include "db/Connection.h"
#include "mail/AlertMails.h"
#include "system/Platform.h"
#include "verify/BackupVerification.h"
#include "verify/SwapJournal.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace sentinora {
namespace {

// Native server error code that this code takes as the mail queue table not existing yet.
constexpr int missingTable = 1146;

QString quoted(const QString& name)
{
    // Backquotes a name for SQL, doubling any backquote inside: a`b becomes `a``b`.
    return u'`' + QString(name).replace(u'`', QStringLiteral("``")) + u'`';
}

// What the agent's state file adds to each database: since when it is
// watched, and its latest test restore.
void readChecks(ServerStatus& status)
{
    // Every database gets its watchedSince; one absent from the state file keeps an invalid time,
    // which evaluate counts as now.
    const QHash<QString, QDateTime> seen = FirstSeen::read(status.stateFile);
    const QJsonObject checks = readStateSection(status.stateFile, BackupVerification::verifySection);
    for (DatabaseStatus& db : status.databases) {
        const QString& name = db.backups.database;
        db.watchedSince = seen.value(name);
        const QJsonObject check = checks.value(name).toObject();
        // A database with no recorded check, or an instrumentation schema, keeps no check time. A
        // check with no reasons sets checked but no failedCheck, which means it passed.
        if (check.isEmpty() || BackupVerification::isInstrumentationSchema(name))
            continue;
        const QDateTime time =
            QDateTime::fromString(check.value(QStringLiteral("hora")).toString(), Qt::ISODate);
        db.checked = time;
        QStringList reasons;
        for (const QJsonValue& reason : check.value(QStringLiteral("motivos")).toArray())
            reasons.append(reason.toString());
        if (reasons.isEmpty())
            continue;
        db.failedCheck = QStringLiteral("de ") + time.toString(QStringLiteral("yyyy-MM-dd HH:mm")) +
                         QStringLiteral(": ") + reasons.join(QStringLiteral("; "));
    }
}

} // namespace

void readServerFigures(ServerStatus& status, Connection& db, GoodBackups& inventory)
{
    const ResultSet names = db.query({QStringLiteral("show databases")});
    QStringList databases;
    bool mainThere = false;
    for (int row = 0; row < names.rowCount(); ++row) {
        const QString name = names.value(row, 0).toString();
        // Excluded databases still count when looking for the main one, and the match ignores
        // case.
        mainThere = mainThere || name.compare(status.mainDatabase, Qt::CaseInsensitive) == 0;
        if (!isExcludedDatabase(name))
            databases.append(name);
    }
    status.serverRead = true;
    // Only a named main database can be missing; an empty name is reported through the two error
    // texts instead.
    status.mainDatabaseMissing = !status.mainDatabase.isEmpty() && !mainThere;

    if (status.mainDatabase.isEmpty()) {
        status.ultBackupError = QStringLiteral("[Conexao] Banco vazio");
        status.mail.error = status.ultBackupError;
    } else if (mainThere) {
        const QString main = quoted(status.mainDatabase);
        try {
            // An empty table gives an invalid time inside the optional (read, but no value); a
            // query error leaves the optional empty.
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

    // The server's list replaces whatever was there, and each database is paired with its backups
    // from the inventory.
    status.databases.clear();
    for (const QString& name : std::as_const(databases))
        status.databases.append({inventory.of(name), Level::Ok, {}, {}, {}, {}});
}

void readLocalStatus(ServerStatus& status, const QString& folder, const QString& root, ArchiveCheck& archives,
                     const std::function<void(GoodBackups&)>& readServer)
{
    // A folder this account may not look into is not a folder without
    // backups; one that is not there yet is.
    if (!folder.isEmpty() && ::access(QFile::encodeName(folder).constData(), R_OK | X_OK) != 0 &&
        errno != ENOENT)
        status.backupFolderError = QStringLiteral("pasta de backups ilegível para esta conta: %1 (%2)")
                                       .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    // The folder is listed even when it was unreadable above; the error set there makes evaluate
    // report every database as Unknown.
    const BackupFolder backups(folder, status.now);
    // When each local backup was made: an off-site copy is late by the
    // backup waiting for it.
    for (const QString& name : backups.databases()) {
        // Stamps are kept for every database in the folder, excluded ones included, whatever each
        // backup's state.
        QList<QDateTime>& stamps = status.offsite.localStamps[name];
        for (const FolderBackup& backup : backups.of(name))
            stamps.append(backup.stamp);
    }
    GoodBackups inventory(backups, archives);
    if (readServer)
        readServer(inventory);
    // Without the server, the databases come from the backup folder instead.
    if (!status.serverRead) {
        status.databases.clear();
        for (const QString& name : backups.databases()) {
            // The server's accounts ("mysql") are no database of the shop.
            if (!isExcludedDatabase(name))
                status.databases.append({inventory.of(name), Level::Ok, {}, {}, {}, {}});
        }
    }

    // Skipped when readConfiguredStatus could not find the backup folder, whose error is already
    // in disk.error; an absent folder is measured at the root instead.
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
    // An unreadable journal becomes the swap text itself, so evaluate reports it as critical too.
    if (!status.stateFile.isEmpty()) {
        try {
            // The journal of an interrupted swap lies beside the state file.
            if (const auto swap = SwapJournal::read(SwapJournal::besideStateFile(status.stateFile)))
                status.unfinishedSwap =
                    QStringLiteral("banco %1 (tabelas anteriores em %2)").arg(swap->live, swap->aside);
        } catch (const Error& error) {
            status.unfinishedSwap = error.message();
        }
    }
    try {
        status.jobs = JobStateFile(status.stateFile).jobs();
    } catch (const Error& error) {
        status.jobsError = error.message();
    }
    status.evaluate();
}

void readConfiguredStatus(ServerStatus& status, const Settings& settings, const Paths& paths, int backupHours,
                          ArchiveCheck& archives, const std::function<Connection*(ServerStatus&)>& connect)
{
    status.thresholds.backupHours = backupHours;
    status.thresholds.diskCriticalPercent = diskAlertAbovePercent;
    status.mainDatabase = settings.connection.database;
    status.server = settings.connection.server;
    status.stateFile = paths.stateFile();
    // Reads status.settingsFile, which this function does not set, so the caller must fill it
    // first.
    status.offsite = OffsiteStatus::read(status.settingsFile, status.stateFile);

    QString folder;
    try {
        folder = backupFolder(paths);
    } catch (const Error& error) {
        status.disk.error = error.message();
    }
    // The callback runs inside readLocalStatus once the inventory exists. A null connection leaves
    // serverRead false, and a DbError escaping readServerFigures marks the server unread, so the
    // folder's list is used.
    readLocalStatus(status, folder, settings.root, archives, [&](GoodBackups& inventory) {
        Connection* db = connect(status);
        if (!db)
            return;
        try {
            readServerFigures(status, *db, inventory);
        } catch (const DbError& error) {
            status.serverRead = false;
            status.serverError = error.message();
        }
    });
}

} // namespace sentinora
