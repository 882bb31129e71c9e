#include "BackupsCommand.h"

#include "CliSession.h"
#include "CommandSettings.h"
#include "backup/BackupFiles.h"
#include "backup/GoodBackups.h"
#include "config/SettingsLocation.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/StateSection.h"
#include "status/StatusReport.h"
#include "status/TextTable.h"
#include "verify/BackupVerification.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

namespace sentinora {
namespace {

constexpr int exitUnknown = 3;

QString size(qint64 bytes)
{
    return QLocale(QStringLiteral("pt_BR")).formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

// One backup as the table and the JSON show it.
QJsonObject describe(const FolderBackup& backup, const DatabaseBackups& judged, const QJsonObject& check)
{
    const bool complete =
        backup.manifest || (!backup.script.isEmpty() && BackupFolder::scriptComplete(backup.script));
    const bool newestArchive = judged.archive && judged.archive->path == backup.archive;
    QJsonObject object{{QStringLiteral("carimbo"), backup.stamp.toString(QStringLiteral("ddMMyyyy_hhmmss"))},
                       {QStringLiteral("completo"), complete},
                       {QStringLiteral("compactado"),
                        backup.archive.isEmpty()
                            ? QStringLiteral("sem arquivo compactado")
                            : archiveTestText(newestArchive ? judged.archiveTest : ArchiveTest::Untested)}};
    if (!backup.script.isEmpty())
        object.insert(QStringLiteral("script"), QJsonObject{{QStringLiteral("arquivo"), backup.script},
                                                            {QStringLiteral("bytes"), backup.scriptSize}});
    if (!backup.archive.isEmpty())
        object.insert(QStringLiteral("arquivo_compactado"),
                      QJsonObject{{QStringLiteral("arquivo"), backup.archive},
                                  {QStringLiteral("bytes"), backup.archiveSize}});
    const QString checked = check.value(QStringLiteral("arquivo")).toString();
    if (!checked.isEmpty() && (checked == backup.script || checked == backup.archive))
        object.insert(QStringLiteral("verificacao"), check.value(QStringLiteral("resultado")).toString() +
                                                         u' ' +
                                                         check.value(QStringLiteral("hora")).toString());
    if (backup.manifest) {
        object.insert(QStringLiteral("tabelas"), backup.manifest->tables.size());
        object.insert(QStringLiteral("linhas"), backup.manifest->rows());
    }
    return object;
}

QStringList tableRow(const QJsonObject& b)
{
    const auto file = [&b](const char* key) {
        const QJsonObject f = b.value(QString::fromLatin1(key)).toObject();
        return f.isEmpty()
                   ? QStringLiteral("-")
                   : QFileInfo(f.value(QStringLiteral("arquivo")).toString()).fileName() +
                         QStringLiteral(" (") + size(f.value(QStringLiteral("bytes")).toInteger()) + u')';
    };
    return {b.value(QStringLiteral("carimbo")).toString(),
            file("script"),
            file("arquivo_compactado"),
            b.value(QStringLiteral("completo")).toBool() ? QStringLiteral("completo")
                                                         : QStringLiteral("incompleto"),
            b.value(QStringLiteral("compactado")).toString(),
            b.contains(QStringLiteral("tabelas")) ? QStringLiteral("%1 tabelas, %2 linhas")
                                                        .arg(b.value(QStringLiteral("tabelas")).toInt())
                                                        .arg(b.value(QStringLiteral("linhas")).toInteger())
                                                  : QStringLiteral("sem manifesto"),
            b.value(QStringLiteral("verificacao")).toString()};
}

} // namespace

QString backupsSummary()
{
    return QStringLiteral("lista os backups de cada banco, do mais recente ao mais antigo (BANCO…, --json)");
}

int runBackups(const SettingsLocation& settingsFile, const QString& rootOverride,
               const QStringList& databases, bool json)
{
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
    if (folderPath.isEmpty()) {
        printLine(stderr, problem);
        return exitUnknown;
    }
    const BackupFolder folder(folderPath, SystemClock().now());
    QJsonObject checks;
    try {
        checks = readStateSection(settings->paths.stateFile(), BackupVerification::verifySection);
    } catch (const Error& error) {
        printLine(stderr, error.message());
    }
    ArchiveCheck archives;
    GoodBackups good(folder, archives);
    QJsonArray all;
    QStringList text;
    for (const QString& database : databases.isEmpty() ? folder.databases() : databases) {
        const DatabaseBackups judged = good.of(database);
        QJsonArray list;
        TextTable table;
        for (const FolderBackup& backup : folder.of(database)) {
            const QJsonObject object = describe(backup, judged, checks.value(database).toObject());
            list.append(object);
            table.addRow(tableRow(object));
        }
        all.append(QJsonObject{{QStringLiteral("banco"), database}, {QStringLiteral("backups"), list}});
        text.append(database + QStringLiteral(" (%1 backups)").arg(list.size()));
        text += table.lines(QStringLiteral("  "));
    }
    printLine(stdout, json ? QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Indented))
                           : text.join(u'\n'));
    return 0;
}

} // namespace sentinora
