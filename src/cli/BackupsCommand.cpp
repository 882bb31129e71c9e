/*
 * Implements the backups command. runBackups reads the settings and resolves the backup folder,
 * then either hands off to listRemote for the off-site repository or walks the local folder. For
 * the local folder, GoodBackups judges each database, the state file supplies the last test
 * restore, and describe turns each backup into a JSON object. tableRow renders each table row from
 * that same object, so the table and the JSON always show the same facts. listRemote reads the
 * off-site copies through restic, working in a temporary folder, and groups them by database.
 */
#include "BackupsCommand.h"

#include "CliSession.h"
#include "CommandSettings.h"
#include "backup/BackupFiles.h"
#include "backup/GoodBackups.h"
#include "backup/HeldFolder.h"
#include "backup/ServerAccounts.h"
#include "config/SettingsLocation.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/StateSection.h"
#include "offsite/OffsiteCopy.h"
#include "offsite/OffsiteJobs.h"
#include "offsite/OffsiteListing.h"
#include "offsite/OffsiteRestore.h"
#include "offsite/RemoteSettings.h"
#include "offsite/Restic.h"
#include "status/StatusReport.h"
#include "status/TextTable.h"
#include "verify/BackupVerification.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

namespace sentinora {
namespace {

// Exit status when the off-site repository is off or unreadable.
constexpr int exitFailed = 1;
// Exit status when the settings or the backup folder cannot be read.
constexpr int exitUnknown = 3;

// Sizes in powers of 1024 with one decimal, written with the Brazilian decimal comma.
QString size(qint64 bytes)
{
    return QLocale(QStringLiteral("pt_BR")).formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

// One backup as the table and the JSON show it: the keys estado --json uses
// for the same facts (docs/schemas/backups.schema.json).
QJsonObject describe(const FolderBackup& backup, const DatabaseBackups& judged, const QJsonObject& check)
{
    // A manifest is enough to count as complete; without one, the script must be there and end
    // with the completion line.
    const bool complete =
        backup.manifest || (!backup.script.isEmpty() && BackupFolder::scriptComplete(backup.script));
    // Only the archive GoodBackups judged newest carries a test result; every other archive shows
    // as untested.
    const bool newestArchive = judged.archive && judged.archive->path == backup.archive;
    QJsonObject object{{QStringLiteral("stamp"), backup.stamp.toString(QStringLiteral("ddMMyyyy_hhmmss"))},
                       {QStringLiteral("time"), backup.stamp.toString(Qt::ISODate)},
                       {QStringLiteral("complete"), complete}};
    if (!backup.script.isEmpty())
        object.insert(QStringLiteral("script"), QJsonObject{{QStringLiteral("path"), backup.script},
                                                            {QStringLiteral("size"), backup.scriptSize}});
    if (!backup.archive.isEmpty())
        object.insert(
            QStringLiteral("archive"),
            QJsonObject{{QStringLiteral("path"), backup.archive},
                        {QStringLiteral("size"), backup.archiveSize},
                        {QStringLiteral("test"),
                         archiveTestName(newestArchive ? judged.archiveTest : ArchiveTest::Untested)}});
    // The state file keeps one verification per database, naming the file it restored; it is
    // attached only to the backup whose script or archive has that path, and an empty path matches
    // none.
    const QString checked = check.value(QStringLiteral("arquivo")).toString();
    if (!checked.isEmpty() && (checked == backup.script || checked == backup.archive))
        object.insert(QStringLiteral("verification"),
                      QJsonObject{{QStringLiteral("restorable"),
                                   check.value(QStringLiteral("resultado")).toString() == u"restaurável"},
                                  {QStringLiteral("time"), check.value(QStringLiteral("hora")).toString()}});
    if (backup.manifest) {
        object.insert(QStringLiteral("tables"), backup.manifest->tables.size());
        object.insert(QStringLiteral("rows"), backup.manifest->rows());
        // What a restore replaced: kept, never the newest good backup.
        if (backup.manifest->safety)
            object.insert(QStringLiteral("safety"), true);
    }
    return object;
}

QStringList tableRow(const QJsonObject& b)
{
    // Absent files show as "-"; present ones as their file name with the size in parentheses.
    const auto file = [&b](const char* key) {
        const QJsonObject f = b.value(QString::fromLatin1(key)).toObject();
        return f.isEmpty()
                   ? QStringLiteral("-")
                   : QFileInfo(f.value(QStringLiteral("path")).toString()).fileName() + QStringLiteral(" (") +
                         size(f.value(QStringLiteral("size")).toInteger()) + u')';
    };
    const QJsonObject archive = b.value(QStringLiteral("archive")).toObject();
    const QJsonObject verification = b.value(QStringLiteral("verification")).toObject();
    // Columns, in order: stamp, script, archive, completeness, archive test, manifest counts and
    // last verification, which is empty when none applies.
    return {b.value(QStringLiteral("stamp")).toString(),
            file("script"),
            file("archive"),
            b.value(QStringLiteral("complete")).toBool() ? QStringLiteral("completo")
                                                         : QStringLiteral("incompleto"),
            archive.isEmpty()
                ? QStringLiteral("sem arquivo compactado")
                : archiveTestText(archiveTestFromName(archive.value(QStringLiteral("test")).toString()),
                                  b.contains(QStringLiteral("tables"))),
            b.contains(QStringLiteral("tables"))
                ? QStringLiteral("%1 tabelas, %2 linhas")
                          .arg(b.value(QStringLiteral("tables")).toInt())
                          .arg(b.value(QStringLiteral("rows")).toInteger()) +
                      (b.value(QStringLiteral("safety")).toBool()
                           ? QStringLiteral(", backup de segurança de uma restauração")
                           : QString())
                : QStringLiteral("sem manifesto"),
            verification.isEmpty() ? QString()
                                   : (verification.value(QStringLiteral("restorable")).toBool()
                                          ? QStringLiteral("restaurável ")
                                          : QStringLiteral("não restaurável ")) +
                                         verification.value(QStringLiteral("time")).toString()};
}

// The copies of the off-site repository, grouped by database, newest first.
int listRemote(const CommandSettings& settings, const QString& settingsPath, const QStringList& databases,
               bool json)
{
    // A disabled repository prints its startup line to standard error and exits 1, before restic
    // is looked at.
    const RemoteSettings remote = RemoteSettings::readFile(settingsPath);
    if (!remote.enabled()) {
        printLine(stderr, offsiteStartupLine(remote));
        return exitFailed;
    }
    const Restic restic = offsiteRestic(settings.paths, remote);
    if (const QString problem = restic.problem(); !problem.isEmpty()) {
        printLine(stderr, problem);
        return exitFailed;
    }
    QList<RemoteBackup> copies;
    try {
        // The listing needs a work folder under the temporary path; failing to create one is
        // thrown into the same catch, so it ends with status 1 like any listing error.
        HeldFolder work(QDir::tempPath(), OffsiteRestore::folderPrefix);
        if (!work.isValid())
            throw Error(QStringLiteral("pasta temporária não criada: ") + work.errorString());
        copies = OffsiteListing(restic, nullptr).list(databases, work.path());
    } catch (const Error& error) {
        printLine(stderr, error.message());
        return exitFailed;
    }
    // Databases named on the command line come first, in their order, so one with no copies still
    // gets an empty entry; any other database found among the copies is appended, and the whole
    // list is sorted only when none were named.
    QStringList order = databases;
    for (const RemoteBackup& copy : std::as_const(copies)) {
        if (!order.contains(copy.manifest.database))
            order.append(copy.manifest.database);
    }
    if (databases.isEmpty())
        order.sort();
    QJsonArray all;
    QStringList text;
    for (const QString& database : std::as_const(order)) {
        QJsonArray list;
        TextTable table;
        // Each database scans all the copies, keeping their order from the listing.
        for (const RemoteBackup& copy : std::as_const(copies)) {
            if (copy.manifest.database != database)
                continue;
            const BackupManifest& m = copy.manifest;
            list.append(QJsonObject{
                {QStringLiteral("snapshot"), copy.snapshot},
                {QStringLiteral("stamp"), m.dumpStart.toString(QStringLiteral("ddMMyyyy_hhmmss"))},
                {QStringLiteral("time"), m.dumpStart.toString(Qt::ISODate)},
                {QStringLiteral("script"),
                 QJsonObject{{QStringLiteral("path"), m.script}, {QStringLiteral("size"), m.size}}},
                {QStringLiteral("tables"), m.tables.size()},
                {QStringLiteral("rows"), m.rows()}});
            table.addRow({QStringLiteral("snapshot ") + copy.snapshot,
                          m.dumpStart.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")),
                          m.script + QStringLiteral(" (") + size(m.size) + u')',
                          QStringLiteral("%1 tabelas, %2 linhas").arg(m.tables.size()).arg(m.rows())});
        }
        all.append(QJsonObject{{QStringLiteral("name"), database}, {QStringLiteral("backups"), list}});
        text.append(database + QStringLiteral(" (%1 cópias externas)").arg(list.size()));
        text += table.lines(QStringLiteral("  "));
    }
    // JSON is printed even when there is nothing, as an empty array.
    if (json) {
        printLine(stdout, QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Indented)));
        return 0;
    }
    if (copies.isEmpty() && databases.isEmpty()) {
        printLine(stdout,
                  QStringLiteral("Nenhuma cópia externa em ") + OffsiteCopy::shown(remote.repository));
        return 0;
    }
    // The restore hint follows whenever some copy or some named database was shown.
    text.append(QStringLiteral("Para trazer um banco de volta: sentinoractl restaurar BANCO --remoto "
                               "[--de SNAPSHOT] (--como BANCO onde ele não existe)"));
    printLine(stdout, text.join(u'\n'));
    return 0;
}

} // namespace

QString backupsSummary()
{
    return QStringLiteral("lista os backups de cada banco, do mais recente ao mais antigo (BANCO…, --json; "
                          "--remoto: as cópias externas)");
}

int runBackups(const SettingsLocation& settingsFile, const QString& rootOverride,
               const QStringList& databases, bool json, bool remote)
{
    // Collects why the settings, or then the backup folder, could not be read; it is what gets
    // printed when no folder path results.
    QString problem;
    const std::optional<CommandSettings> settings =
        CommandSettings::read(settingsFile, rootOverride, problem);
    QString folderPath;
    try {
        if (settings)
            folderPath = backupFolder(settings->paths);
    } catch (const Error& error) {
        problem = error.message();
    }
    // An empty path means either step failed, so *settings is only used below once it is known to
    // be there.
    if (folderPath.isEmpty()) {
        printLine(stderr, problem);
        return exitUnknown;
    }
    // With remote, the local folder is resolved but not read.
    if (remote)
        return listRemote(*settings, settingsFile.path(), databases, json);
    const BackupFolder folder(folderPath, SystemClock().now());
    QJsonObject checks;
    // An unreadable state file is reported but not fatal: backups are then listed without their
    // verification.
    try {
        checks = readStateSection(settings->paths.stateFile(), BackupVerification::verifySection);
    } catch (const Error& error) {
        printLine(stderr, error.message());
    }
    // One ArchiveCheck is shared by every database GoodBackups judges in this run.
    ArchiveCheck archives;
    GoodBackups good(folder, archives);
    QJsonArray all;
    QStringList text;
    int status = 0;
    // Without names, every database the folder holds; with names, exactly those, in the order
    // given.
    for (const QString& database : databases.isEmpty() ? folder.databases() : databases) {
        if (folder.of(database).isEmpty()) {
            // A name asked for by hand that has no backup is a mistake or a
            // missing backup: said, and the exit status says it too.
            printLine(stderr, QStringLiteral("Nenhum backup de %1 em %2").arg(database, folder.path()));
            status = 1;
            continue;
        }
        const DatabaseBackups judged = good.of(database);
        QJsonArray list;
        TextTable table;
        // Each backup is described against the database's judgement and its last verification, and
        // the same object feeds both outputs.
        for (const FolderBackup& backup : folder.of(database)) {
            const QJsonObject object = describe(backup, judged, checks.value(database).toObject());
            list.append(object);
            table.addRow(tableRow(object));
        }
        all.append(QJsonObject{{QStringLiteral("name"), database}, {QStringLiteral("backups"), list}});
        // The server's accounts and grants are kept under a reserved backup name, labelled as such
        // in the heading.
        text.append(database +
                    (database == ServerAccounts::backupName
                         ? QStringLiteral(" (contas e permissões do servidor)")
                         : QString()) +
                    QStringLiteral(" (%1 backups)").arg(list.size()));
        text += table.lines(QStringLiteral("  "));
    }
    // The empty-folder line applies only when no names were given; named but missing databases
    // were already reported on standard error.
    if (!json && text.isEmpty() && databases.isEmpty())
        text.append(QStringLiteral("Nenhum backup em ") + folder.path());
    // So when every named database lacked backups and JSON was not asked for, nothing goes to
    // standard output.
    if (json || !text.isEmpty())
        printLine(stdout, json ? QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Indented))
                               : text.join(u'\n'));
    return status;
}

} // namespace sentinora
