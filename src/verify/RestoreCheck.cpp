/*
 * Restores one backup into the throwaway server and checks the result against the backup's
 * manifest. run drives the steps in order: it tests the archive with its archiver, takes the
 * script as it is or unpacks it from the archive, compares the script's SHA-256 and size with the
 * manifest, feeds it to the mariadb client over the server's socket, and then compares the
 * database with the manifest through ManifestCheck. Every failure becomes a line in
 * outcome.reasons instead of an exception. runToEnd turns a failed external program into a short
 * message.
 */
#include "RestoreCheck.h"

#include "ThrowawayServer.h"
#include "backup/Archiver.h"
#include "backup/ManifestCheck.h"
#include "backup/PrivateChild.h"
#include "core/Errors.h"
#include "db/Connection.h"
#include "system/ProgramSearch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace sentinora {
namespace {

// Each external step has its own limit: unpacking and the archive test get 2 × 3600 × 1000 =
// 7,200,000 ms (2 h), and the restore gets 21,600,000 ms (6 h), which still fits an int. runToEnd
// applies a limit once to the start and once to the finish.
constexpr int unpackLimitMs = 2 * 3600 * 1000;
constexpr int testLimitMs = 2 * 3600 * 1000;
constexpr int restoreLimitMs = 6 * 3600 * 1000;

// Runs a program to its end within `limitMs`; its error output when it
// failed, empty when it succeeded.
QString runToEnd(QProcess& process, int limitMs)
{
    // An empty result means success, so callers only test isEmpty. A start failure gives the
    // program's path with Qt's reason. A timeout kills the program and waits for it before it
    // reports.
    process.start();
    if (!process.waitForStarted(limitMs))
        return process.program() + QStringLiteral(": ") + process.errorString();
    if (!process.waitForFinished(limitMs)) {
        process.kill();
        process.waitForFinished();
        return QFileInfo(process.program()).fileName() + QStringLiteral(" não terminou a tempo");
    }
    // Standard error is read only after the program has ended. Its whitespace is collapsed to
    // single spaces and it is cut to 400 characters. A crash or a non-zero exit with no error
    // output falls back to the exit code.
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError()).simplified().left(400);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return errors.isEmpty() ? QFileInfo(process.program()).fileName() +
                                      QStringLiteral(" terminou com o código %1").arg(process.exitCode())
                                : errors;
    return {};
}

} // namespace

QString RestoreCheck::quoteName(const QString& name)
{
    return ManifestCheck::quoteName(name);
}

QString RestoreCheck::archiverFor(const QString& archive) const
{
    // The archiver is chosen by extension alone. Any name not ending in ".7z" is treated as RAR.
    // 7zz is preferred to 7z, and rar to unrar. An empty result means none was found.
    return archive.endsWith(QStringLiteral(".7z"))
               ? findProgram({QStringLiteral("7zz"), QStringLiteral("7z")}, searchPath)
               : findProgram({QStringLiteral("rar"), QStringLiteral("unrar")}, searchPath);
}

void RestoreCheck::testArchive(const QString& archive) const
{
    // The Kind uses the same extension test as archiverFor, so the path and the kind always agree.
    const Archiver::Program program{archiverFor(archive), archive.endsWith(QStringLiteral(".7z"))
                                                              ? Archiver::Kind::SevenZip
                                                              : Archiver::Kind::Rar};
    if (program.path.isEmpty())
        throw Error(QStringLiteral("nenhum programa para testar ") + QFileInfo(archive).fileName());
    QProcess process;
    process.setProgram(program.path);
    process.setArguments(Archiver::testArguments(program, archive));
    // The archiver reads nothing from the console, and its standard output is dropped, so only
    // standard error is left for runToEnd's message.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    if (const QString failure = runToEnd(process, testLimitMs); !failure.isEmpty())
        throw Error(QStringLiteral("o arquivo compactado ") + QFileInfo(archive).fileName() +
                    QStringLiteral(" falhou no teste do compactador: ") + failure);
}

QString RestoreCheck::unpack(const CompleteBackup& backup) const
{
    // The script goes into the throwaway server's work folder, so it lies in that server's private
    // temporary folder.
    return unpack(backup.archive, m_server.workFolder(), searchPath);
}

QString RestoreCheck::unpack(const QString& archive, const QString& folder, const QStringList& searchPath)
{
    const bool sevenZip = archive.endsWith(QStringLiteral(".7z"));
    const QString program = sevenZip
                                ? findProgram({QStringLiteral("7zz"), QStringLiteral("7z")}, searchPath)
                                : findProgram({QStringLiteral("rar"), QStringLiteral("unrar")}, searchPath);
    if (program.isEmpty())
        throw Error(QStringLiteral("nenhum programa para abrir ") + QFileInfo(archive).fileName());
    QProcess process;
    process.setProgram(program);
    // "e" extracts without stored paths, and -y answers yes to prompts. For 7-Zip, -bso0 and -bsp0
    // silence output and progress, and -o names the target. For RAR, -idq keeps it quiet and the
    // target comes last with a slash. "--" ends the switches, so an archive whose name starts with
    // a dash is not read as an option.
    process.setArguments(sevenZip
                             ? QStringList{QStringLiteral("e"), QStringLiteral("-y"), QStringLiteral("-bso0"),
                                           QStringLiteral("-bsp0"), QStringLiteral("-o") + folder,
                                           QStringLiteral("--"), archive}
                             : QStringList{QStringLiteral("e"), QStringLiteral("-idq"), QStringLiteral("-y"),
                                           QStringLiteral("--"), archive, folder + u'/'});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    makePrivateChild(process); // the unpacked script is the shop's data
    if (const QString failure = runToEnd(process, unpackLimitMs); !failure.isEmpty())
        throw Error(QStringLiteral("o arquivo compactado não abriu: ") + failure);
    // The archive holds the script of its own base name. A manifest is data:
    // its script field never names the file read here or removed afterwards.
    const QString name = QFileInfo(archive).completeBaseName() + QStringLiteral(".sql");
    const QString script = QDir(folder).filePath(name);
    // A clean exit does not prove that the archive held this name, so the file itself is checked.
    if (!QFileInfo(script).isFile())
        throw Error(QStringLiteral("o arquivo compactado não contém ") + name);
    return script;
}

QString RestoreCheck::restore(const QString& database, const QString& script) const
{
    // A missing client or a failed run comes back as a message for run to record. The database
    // name is backquoted by quoteName.
    const QString client = findProgram({QStringLiteral("mariadb"), QStringLiteral("mysql")}, searchPath);
    if (client.isEmpty())
        return QStringLiteral("cliente mariadb não encontrado");
    Connection admin(m_server.login());
    admin.execute({QStringLiteral("CREATE DATABASE ") + quoteName(database)});
    QProcess process;
    process.setProgram(client);
    // --no-defaults keeps option files out. The client reaches only the throwaway socket, as root
    // with no password. The script is fed to it on standard input.
    process.setArguments({QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + m_server.socket(),
                          QStringLiteral("--user=root"), QStringLiteral("--default-character-set=utf8mb4"),
                          QStringLiteral("--database=") + database});
    process.setStandardInputFile(script);
    process.setStandardOutputFile(QProcess::nullDevice());
    makePrivateChild(process);
    return runToEnd(process, restoreLimitMs);
}

void RestoreCheck::run(const CompleteBackup& backup, VerifyOutcome& outcome) const
{
    const BackupManifest& manifest = backup.manifest;
    // outcome.backupFile is the script when it is present, and the archive otherwise.
    outcome.backupFile = backup.file();
    QString script = backup.script;
    // The archive is what stays once the script is removed: it is tested
    // even while the script is there, whose restore is checked all the same.
    if (!backup.archive.isEmpty()) {
        try {
            testArchive(backup.archive);
        } catch (const Error& error) {
            // A failed archive test is recorded. With no script there is nothing left to restore,
            // because the archive is what would have to be unpacked.
            outcome.reasons.append(error.message());
            if (script.isEmpty())
                return;
        }
    }
    try {
        if (script.isEmpty())
            script = unpack(backup);
        const ScriptReading reading = readScript(script);
        // A change in either the hash or the size yields the same single message.
        if (reading.sha256 != manifest.sha256 || reading.size != manifest.size)
            outcome.reasons.append(QStringLiteral("o SHA-256 do script não confere com o manifesto"));
        // A failed restore is recorded, and compare still runs, so the reasons also say which
        // objects or row counts ended up wrong.
        if (const QString failure = restore(manifest.database, script); !failure.isEmpty())
            outcome.reasons.append(QStringLiteral("erro na restauração: ") + failure);
        compare(manifest, outcome);
    } catch (const Error& error) {
        outcome.reasons.append(error.message());
    }
    // script differs from backup.script only after unpack, so only the unpacked copy is removed
    // and the backup's own script stays. When unpack throws, both are empty and nothing is
    // removed.
    if (script != backup.script)
        QFile::remove(script);
}

void RestoreCheck::compare(const BackupManifest& manifest, VerifyOutcome& outcome) const
{
    // A fresh connection to the throwaway server is used. The counts are added with +=, so they
    // add to whatever the outcome already holds.
    Connection db(m_server.login());
    const ManifestMatch match = ManifestCheck::database(db, manifest.database, manifest);
    outcome.tables += match.tables;
    outcome.rows += match.rows;
    outcome.reasons += match.reasons;
}

} // namespace sentinora
