/*
 * Brings one database's script and manifest back from the off-site repository into the backup
 * folder, without connecting to the database server. Plain and off-site settings come from the
 * same file. The steps run in order: restic is checked, the backup folder is created and locked,
 * abandoned work folders are cleared, the copy is restored into a temporary held folder, and the
 * two files are copied out. Any Error becomes one line on standard error and exit status 1.
 */
#include "RemoteRestoreCommand.h"

#include "CliSession.h"
#include "backup/BackupFiles.h"
#include "backup/BackupLock.h"
#include "backup/HeldFolder.h"
#include "backup/PrivateFiles.h"
#include "config/IniFile.h"
#include "config/Paths.h"
#include "config/Settings.h"
#include "config/SettingsLocation.h"
#include "core/Errors.h"
#include "offsite/OffsiteJobs.h"
#include "offsite/OffsiteRestore.h"
#include "offsite/RemoteSettings.h"
#include "offsite/Restic.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace sentinora {
namespace {

// Copies `from` into `folder` owner-only, unless a file of that name is
// already there.
QString place(const QString& from, const QString& folder)
{
    // The copy keeps the source's file name. An existing file of that name is refused rather than
    // overwritten, so a backup already in the folder is never replaced.
    const QString to = QDir(folder).filePath(QFileInfo(from).fileName());
    if (QFileInfo::exists(to))
        throw Error(QStringLiteral("Já existe na pasta de backups: ") + to);
    if (!QFile::copy(from, to) || !restrictToOwner(to))
        throw Error(QStringLiteral("Não foi possível gravar ") + to);
    return to;
}

} // namespace

int runRemoteRestore(const SettingsLocation& settingsFile, const QString& rootOverride,
                     const QString& database, const QString& snapshot)
{
    if (!settingsFile.readable()) {
        printLine(stderr, settingsFile.missingMessage());
        // A settings file that cannot be read is wrong use, so the exit status is 2 rather than a
        // failed restore.
        return 2;
    }
    IniFile ini(settingsFile.path());
    ini.load();
    Settings settings = Settings::read(ini);
    if (!rootOverride.isEmpty())
        settings.root = rootOverride;
    const Paths paths(settings.root, QCoreApplication::applicationFilePath());
    const RemoteSettings remote = RemoteSettings::read(ini);
    // With the off-site copy disabled, the startup line says why, and the exit status is 1.
    if (!remote.enabled()) {
        printLine(stderr, offsiteStartupLine(remote));
        return 1;
    }
    try {
        const Restic restic = offsiteRestic(paths, remote);
        if (const QString problem = restic.problem(); !problem.isEmpty())
            throw Error(problem);
        const QString folder = backupFolder(paths);
        if (!QDir().mkpath(folder))
            throw Error(QStringLiteral("Pasta de backups não pode ser criada: ") + folder);
        // hold lives until the end of the try block, covering the cleanup, the restore and both
        // copies. A folder already held by another job stops the restore, and the message names
        // the holder.
        const BackupLock::Attempt hold =
            BackupLock::take(BackupLock::pathFor(folder), QStringLiteral("restaurar"), {}, nullptr,
                             QDateTime::currentDateTime());
        if (!hold.lock)
            throw Error(QStringLiteral("Restauração não realizada: a pasta de backups está em uso (") +
                        hold.holder.describe() + u')');
        // Each line removeAbandoned returns is printed on standard output as it stands.
        for (const QString& line : OffsiteRestore::removeAbandoned())
            printLine(stdout, line);
        HeldFolder work(QDir::tempPath(), OffsiteRestore::folderPrefix);
        if (!work.isValid())
            throw Error(work.errorString());
        // The restore writes only into the temporary work folder. place then copies the finished
        // files out, so the backup folder receives only whole files.
        const RestoredCopy copy = OffsiteRestore(restic, nullptr).restore(database, snapshot, work.path());
        const QString script = place(copy.script, folder);
        const QString manifest = place(copy.manifestPath, folder);
        // Prints the snapshot actually restored, which is the newest one when none was named.
        printLine(stdout,
                  QStringLiteral("Restaurado da cópia externa (snapshot %1): %2").arg(copy.snapshot, script));
        printLine(stdout, QStringLiteral("Manifesto: %1 (SHA-256 %2 confere)")
                              .arg(manifest, QString::fromLatin1(copy.manifest.sha256)));
    } catch (const Error& error) {
        printLine(stderr, error.message());
        return 1;
    }
    return 0;
}

} // namespace sentinora
