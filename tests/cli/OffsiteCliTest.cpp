// The off-site copies with the real sentinoractl and the real restic: a
// repository in a local folder and one over SFTP on an OpenSSH server of
// the test's own; a wrong password; a host that takes the connection and
// never answers; and what `estado` says of them.
#include "CtlRunner.h"
#include "backup/BackupFolder.h"
#include "backup/BackupManifest.h"
#include "core/StateSection.h"
#include "helpers/SshServer.h"
#include "offsite/OffsiteCopy.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QThread>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

namespace {

// [Remoto] for the scene's settings file, with a password file beside it.
void configureRemote(DumpScene& scene, const QString& repository, const QString& extra = {})
{
    const QString password = scene.dir.filePath(u"restic-senha"_s);
    writePrivate(password, "senha-do-repositorio\n");
    QFile ini(scene.config);
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write(u"[Remoto]\nRepositorio=%1\nSenhaArquivo=%2\n%3"_s.arg(repository, password, extra).toUtf8());
}

// A script of about 25 MB: restic cuts it into chunks of about 1 MB (up to
// 8 MB), and only the last one, with the completion line's date, changes.
void fillScene(DumpScene& scene)
{
    scene.root.execute(
        {u"INSERT INTO `%1`.grande SELECT seq FROM `%1`.seq_1_to_3000000"_s.arg(scene.scratch.name())});
}

QJsonObject remoteState(const DumpScene& scene)
{
    return readStateSection(scene.dir.filePath(u"c/estado.json"_s), OffsiteCopy::stateSection);
}

// restic on the scene's repository, for what the test itself looks at.
QByteArray restic(const DumpScene& scene, const QString& repository, const QStringList& arguments,
                  const QString& sshConfig = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"RESTIC_REPOSITORY"_s, repository);
    env.insert(u"RESTIC_PASSWORD_FILE"_s, scene.dir.filePath(u"restic-senha"_s));
    env.insert(u"RESTIC_CACHE_DIR"_s, scene.dir.filePath(u"cache"_s));
    process.setProcessEnvironment(env);
    QStringList all;
    if (!sshConfig.isEmpty())
        all << u"-o"_s
            << u"sftp.command=ssh -F %1 %2 -s sftp"_s.arg(sshConfig, repository.mid(5).section(u':', 0, 0));
    process.start(u"restic"_s, all + arguments);
    process.waitForFinished(60000);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// The paths of the newest snapshot.
QStringList snapshotFiles(const DumpScene& scene, const QString& repository, const QString& sshConfig = {})
{
    QStringList files;
    for (const QByteArray& line :
         restic(scene, repository, {u"ls"_s, u"--json"_s, u"latest"_s}, sshConfig).split('\n')) {
        const QJsonObject node = QJsonDocument::fromJson(line).object();
        if (node.value(u"type").toString() == u"file")
            files.append(QFileInfo(node.value(u"path").toString()).fileName());
    }
    return files;
}

QJsonObject estado(const DumpScene& scene)
{
    const CtlRun run = runSentinoractl({u"--config"_s, scene.config, u"--json"_s, u"estado"_s});
    return QJsonDocument::fromJson(run.out.toUtf8()).object();
}

bool hasProblem(const QJsonObject& status, const QString& part)
{
    for (const QJsonValue& problem : status.value(u"problems").toArray()) {
        if (problem.toString().contains(part))
            return true;
    }
    return false;
}

} // namespace

TEST(OffsiteCli, LocalRepositoryHoldsEachBackupDeduplicatesAndGivesItBack)
{
    DumpScene scene(u"remoto"_s);
    fillScene(scene);
    const QString repository = scene.dir.filePath(u"repositorio"_s);
    configureRemote(scene, repository);

    const CtlRun first = runSentinoractl({u"--config"_s, scene.config, u"backup"_s});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString() << first.out.toStdString();
    EXPECT_TRUE(first.out.contains(u"Cópia externa: repositório criado em "_s)) << first.out.toStdString();
    const BackupFolder folder(scene.scripts, QDateTime::currentDateTime());
    const QList<FolderBackup> backups = folder.of(scene.scratch.name());
    ASSERT_FALSE(backups.isEmpty());
    const QStringList files = snapshotFiles(scene, repository);
    EXPECT_TRUE(files.contains(QFileInfo(backups.first().script).fileName()))
        << files.join(u' ').toStdString();
    EXPECT_TRUE(files.contains(QFileInfo(backups.first().manifestPath).fileName()));
    const double firstBytes =
        remoteState(scene).value(u"copia").toObject().value(u"bytesAdicionados").toDouble();
    ASSERT_GT(firstBytes, 0);

    // An unchanged shop: only the last chunk of the script (the completion
    // line's date) and the manifest are new. restic cuts chunks where a
    // rolling hash with a polynomial drawn for each repository says, between
    // 0.5 and 8 MiB: the last chunk of this 32 MB script is at most a quarter
    // of it. Without deduplication the whole script would be added again.
    QThread::sleep(1); // a new stamp, a new file name
    const CtlRun second = runSentinoractl({u"--config"_s, scene.config, u"backup"_s});
    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
    const QJsonObject copy = remoteState(scene).value(u"copia").toObject();
    EXPECT_LT(copy.value(u"bytesAdicionados").toDouble(), firstBytes * 0.5)
        << copy.value(u"bytesAdicionados").toDouble() << " of " << firstBytes;
    EXPECT_TRUE(
        second.out.contains(u"Cópia externa concluída: snapshot "_s + copy.value(u"snapshot").toString()));

    // What the repository holds, without restic by hand: each copy with
    // its snapshot, newest first, its size, tables and rows from its manifest.
    QStringList ids; // oldest first, as restic lists them
    for (const QJsonValue& snapshot :
         QJsonDocument::fromJson(restic(scene, repository, {u"snapshots"_s, u"--json"_s})).array())
        ids.append(snapshot[u"short_id"_s].toString());
    ASSERT_EQ(ids.size(), 2);
    const CtlRun listed =
        runSentinoractl({u"--config"_s, scene.config, u"--remoto"_s, u"--json"_s, u"backups"_s});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    const QJsonArray remote = QJsonDocument::fromJson(listed.out.toUtf8()).array();
    ASSERT_EQ(remote.size(), 1) << listed.out.toStdString();
    EXPECT_EQ(remote[0][u"name"_s].toString(), scene.scratch.name());
    EXPECT_EQ(schemaProblems(u"backups"_s, listed.out), QString());
    const QJsonArray copies = remote[0][u"backups"_s].toArray();
    ASSERT_EQ(copies.size(), 2) << listed.out.toStdString();
    EXPECT_EQ(copies[0][u"snapshot"_s].toString(), ids[1]);
    EXPECT_EQ(copies[1][u"snapshot"_s].toString(), ids[0]);
    const BackupManifest newestManifest =
        *BackupFolder(scene.scripts, QDateTime::currentDateTime()).of(scene.scratch.name()).first().manifest;
    EXPECT_EQ(copies[0][u"rows"_s].toInteger(), newestManifest.rows());
    EXPECT_EQ(copies[0][u"tables"_s].toInt(), newestManifest.tables.size());
    EXPECT_EQ(copies[0][u"script"_s][u"size"_s].toInteger(), newestManifest.size);
    const CtlRun table = runSentinoractl({u"--config"_s, scene.config, u"--remoto"_s, u"backups"_s});
    EXPECT_EQ(table.exitCode, 0) << table.err.toStdString();
    EXPECT_TRUE(table.out.contains(scene.scratch.name() + u" (2 cópias externas)"_s))
        << table.out.toStdString();
    EXPECT_TRUE(table.out.contains(u"snapshot "_s + ids[1])) << table.out.toStdString();

    // The local backups gone: the copy comes back into a new database, equal
    // to its manifest, and leaves no file behind.
    const FolderBackup newest =
        BackupFolder(scene.scripts, QDateTime::currentDateTime()).of(scene.scratch.name()).first();
    const BackupManifest manifest = *newest.manifest;
    for (const QString& file : newest.files)
        QFile::remove(file);
    const QString copyName = scene.scratch.name() + u"_volta"_s;
    scene.root.execute({u"GRANT ALL ON `%1`.* TO '%2'@'localhost'"_s.arg(copyName, scene.user.name())});
    const CtlRun restore = runSentinoractl({u"--config"_s, scene.config, u"--remoto"_s, u"restaurar"_s,
                                            scene.scratch.name(), u"--como"_s, copyName});
    EXPECT_EQ(restore.exitCode, 0) << restore.err.toStdString() << restore.out.toStdString();
    EXPECT_TRUE(restore.out.contains(u"Trazido da cópia externa (snapshot "_s)) << restore.out.toStdString();
    // Its next step names the same snapshot, where the next command looks for it.
    const QString snapshot =
        restore.out.section(u"Trazido da cópia externa (snapshot "_s, 1).section(u')', 0, 0);
    EXPECT_TRUE(restore.out.contains(
        u"sentinoractl restaurar %1 --remoto --de %2 --substituir"_s.arg(scene.scratch.name(), snapshot)))
        << restore.out.toStdString();
    const ResultSet rows = scene.root.query({u"SELECT COUNT(*) FROM `%1`.grande"_s.arg(copyName)});
    EXPECT_EQ(rows.value(0, 0).toLongLong(), manifest.rows()); // its one table
    scene.root.execute({u"DROP DATABASE IF EXISTS `%1`"_s.arg(copyName)});
    EXPECT_FALSE(QFileInfo::exists(newest.script)); // the backup folder is left as it was

    // A new server: the shop's own database gone, it comes back under its
    // own name, and the hint drops nothing.
    scene.root.execute({u"DROP DATABASE `%1`"_s.arg(scene.scratch.name())});
    const CtlRun back = runSentinoractl({u"--config"_s, scene.config, u"--remoto"_s, u"restaurar"_s,
                                         scene.scratch.name(), u"--como"_s, scene.scratch.name()});
    EXPECT_EQ(back.exitCode, 0) << back.err.toStdString() << back.out.toStdString();
    EXPECT_TRUE(back.out.contains(u"volta a ser o banco em uso"_s)) << back.out.toStdString();
    EXPECT_FALSE(back.out.contains(u"DROP DATABASE"_s)) << back.out.toStdString();
    EXPECT_EQ(scene.root.query({u"SELECT COUNT(*) FROM `%1`.grande"_s.arg(scene.scratch.name())})
                  .value(0, 0)
                  .toLongLong(),
              manifest.rows());

    // The clean-up and the check run by hand.
    EXPECT_EQ(runSentinoractl({u"--config"_s, scene.config, u"remoto-limpeza"_s}).exitCode, 0);
    EXPECT_EQ(runSentinoractl({u"--config"_s, scene.config, u"remoto-confere"_s}).exitCode, 0);
    // The newest copy through the throwaway-server restore.
    const CtlRun verify = runSentinoractl({u"--config"_s, scene.config, u"--remoto"_s, u"verificar"_s});
    EXPECT_EQ(verify.exitCode, 0) << verify.err.toStdString() << verify.out.toStdString();
    EXPECT_TRUE(verify.out.contains(
        u"Cópia externa do banco %1 trazida do snapshot "_s.arg(scene.scratch.name().toUpper())));
    EXPECT_TRUE(readStateSection(scene.dir.filePath(u"c/estado.json"_s), u"verificacaoRemota"_s)
                    .contains(scene.scratch.name()));

    // estado: fresh; then, with the newest copy three days old, not late
    // while it holds every backup but today's; critical once a backup
    // made after it has waited past the limit.
    EXPECT_FALSE(hasProblem(estado(scene), u"cópia externa"_s));
    updateStateSection(
        scene.dir.filePath(u"c/estado.json"_s), OffsiteCopy::stateSection, [&](QJsonObject& s) {
            s.insert(u"bancos"_s,
                     QJsonObject{{scene.scratch.name(),
                                  QJsonObject{{u"hora"_s, QDateTime::currentDateTime().addDays(-3).toString(
                                                              Qt::ISODate)}}}});
        });
    EXPECT_FALSE(hasProblem(estado(scene), u"cópia externa"_s));
    const FolderBackup newestBackup =
        BackupFolder(scene.scripts, QDateTime::currentDateTime()).of(scene.scratch.name()).first();
    const QString twoDaysAgo = QDateTime::currentDateTime().addDays(-2).toString(u"ddMMyyyy_HHmmss"_s);
    ASSERT_TRUE(QFile::copy(newestBackup.script, QFileInfo(newestBackup.script)
                                                     .dir()
                                                     .filePath(newestBackup.base.section(u'_', 0, -4) + u'_' +
                                                               twoDaysAgo + u"_backup.sql"_s)));
    const QJsonObject late = estado(scene);
    EXPECT_EQ(late.value(u"statusText").toString(), u"CRITICAL"_s);
    EXPECT_TRUE(hasProblem(late, scene.scratch.name() + u": cópia externa mais recente de "_s));
    EXPECT_TRUE(late.value(u"offsite").toObject().value(u"configured").toBool());
}

TEST(OffsiteCli, WithoutARepositoryEstadoWarnsOnceBackupsExist)
{
    DumpScene scene(u"semremoto"_s);
    EXPECT_FALSE(hasProblem(estado(scene), u"sem cópia externa"_s));
    ASSERT_EQ(runSentinoractl({u"--config"_s, scene.config, u"backup"_s}).exitCode, 0);
    const QJsonObject status = estado(scene);
    EXPECT_TRUE(hasProblem(status, u"sem cópia externa"_s));
    EXPECT_GE(status.value(u"status").toInt(), 1);
    EXPECT_FALSE(status.value(u"offsite").toObject().value(u"configured").toBool());
    // Nothing to list: said so, not an empty answer.
    const CtlRun listed = runSentinoractl({u"--config"_s, scene.config, u"--remoto"_s, u"backups"_s});
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_TRUE(listed.err.contains(u"Cópia externa desligada: [Remoto] Repositorio vazio"_s))
        << listed.err.toStdString();
    // The off-site checks by hand: nothing checked is not a check that passed.
    for (const char16_t* job : {u"remoto-verifica", u"remoto-confere", u"remoto-limpeza"}) {
        const CtlRun run = runSentinoractl({u"--config"_s, scene.config, QString::fromUtf16(job)});
        EXPECT_EQ(run.exitCode, 1) << QString::fromUtf16(job).toStdString();
        EXPECT_EQ(run.err.count(u"Cópia externa desligada: [Remoto] Repositorio vazio; nada feito"_s), 1)
            << run.err.toStdString();
    }

    // A shop that keeps no off-site copy on purpose: one line of the
    // details, no warning.
    QFile ini(scene.config);
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write("[Remoto]\nDesligado=sim\n");
    ini.close();
    const QJsonObject chosen = estado(scene);
    EXPECT_FALSE(hasProblem(chosen, u"cópia externa"_s)) << QJsonDocument(chosen).toJson().toStdString();
    EXPECT_TRUE(chosen.value(u"offsite").toObject().value(u"switchedOff").toBool());
    const CtlRun table = runSentinoractl({u"--config"_s, scene.config, u"estado"_s});
    EXPECT_EQ(table.out.count(u"Cópia externa: nenhuma, por escolha ([Remoto] Desligado=sim)"_s), 1)
        << table.out.toStdString();
    EXPECT_FALSE(table.out.contains(u"sem cópia externa"_s)) << table.out.toStdString();
}

TEST(OffsiteCli, AWrongPasswordIsOneLineAndTheLocalBackupStaysGood)
{
    DumpScene scene(u"senhaerrada"_s);
    const QString repository = scene.dir.filePath(u"repositorio"_s);
    configureRemote(scene, repository);
    restic(scene, repository, {u"init"_s});
    writePrivate(scene.dir.filePath(u"restic-senha"_s), "outra-senha\n");

    const CtlRun run = runSentinoractl({u"--config"_s, scene.config, u"backup"_s});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.count(u"wrong password"_s), 1) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(u"outra-senha"_s));
    const QList<FolderBackup> backups =
        BackupFolder(scene.scripts, QDateTime::currentDateTime()).of(scene.scratch.name());
    ASSERT_EQ(backups.size(), 1);
    EXPECT_TRUE(BackupFolder::scriptComplete(backups.first().script));
    EXPECT_TRUE(backups.first().manifest.has_value());
    EXPECT_FALSE(remoteState(scene).value(u"copia").toObject().value(u"ok").toBool(true));
}

TEST(OffsiteCli, SftpRepositoryOnALoopbackSshServer)
{
    SshServer ssh;
    ASSERT_TRUE(ssh.started()) << ssh.error().toStdString();
    DumpScene scene(u"sftp"_s);
    const QString repository = ssh.repository(u"repo"_s);
    configureRemote(scene, repository, u"Ssh=%1\n"_s.arg(ssh.clientConfig()));

    const CtlRun run = runSentinoractl({u"--config"_s, scene.config, u"backup"_s});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();
    EXPECT_TRUE(QFileInfo::exists(ssh.folder() + u"/repo/config"_s));
    const FolderBackup backup =
        BackupFolder(scene.scripts, QDateTime::currentDateTime()).of(scene.scratch.name()).first();
    EXPECT_TRUE(
        snapshotFiles(scene, repository, ssh.clientConfig()).contains(QFileInfo(backup.script).fileName()));
}

TEST(OffsiteCli, AHostThatNeverAnswersEndsTheStepWithinItsLimit)
{
    SshServer keys;    // only its keys and client configuration
    QTcpServer silent; // the kernel takes the connections; nobody answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    silent.pauseAccepting();
    DumpScene scene(u"mudo"_s);
    configureRemote(scene, u"sftp:ninguem@127.0.0.1:/repo"_s,
                    u"Ssh=%1\nLimite=3s\n"_s.arg(keys.clientConfigFor(silent.serverPort(), u"mudo"_s)));

    QElapsedTimer elapsed;
    elapsed.start();
    const CtlRun run = runSentinoractl({u"--config"_s, scene.config, u"backup"_s});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_LT(elapsed.elapsed(), 30000);
    EXPECT_EQ(run.err.count(u"não terminou em 3 s"_s), 1) << run.err.toStdString();
    EXPECT_EQ(BackupFolder(scene.scripts, QDateTime::currentDateTime()).of(scene.scratch.name()).size(), 1);
}

// A repository that is not there, or that the password does not open: each
// off-site check job fails once with restic's own reason (not as a missing
// copy of each database), and estado is CRITICAL for the copies until a
// step opens the repository again.
TEST(OffsiteCli, ARepositoryThatCannotBeOpenedFailsEachCheckWithResticsReason)
{
    const struct
    {
        const char* name;
        bool created;
        const char* reason;
    } repositories[] = {
        {"ausente", false, "unable to open config file"},
        {"senhaerrada", true, "wrong password or no key found"},
    };
    for (const auto& r : repositories) {
        SCOPED_TRACE(r.name);
        DumpScene scene(QString::fromLatin1(r.name));
        // An installation's root, where the state file is kept, before any backup.
        ASSERT_TRUE(QDir().mkpath(scene.dir.filePath(u"c"_s)));
        const QString repository = scene.dir.filePath(u"repositorio"_s);
        configureRemote(scene, repository);
        if (r.created) {
            restic(scene, repository, {u"init"_s});
            writePrivate(scene.dir.filePath(u"restic-senha"_s), "outra-senha\n");
        }
        const QString reason = QString::fromLatin1(r.reason);
        for (const QString& job : {u"remoto-verifica"_s, u"remoto-confere"_s, u"remoto-limpeza"_s}) {
            SCOPED_TRACE(job.toStdString());
            const CtlRun run = runSentinoractl({u"--config"_s, scene.config, job});
            EXPECT_EQ(run.exitCode, 1) << run.out.toStdString() << run.err.toStdString();
            EXPECT_EQ(run.err.count(reason), 1) << run.err.toStdString();
            EXPECT_FALSE((run.out + run.err).contains(u"Nenhuma cópia externa do banco"_s));
        }
        const QJsonObject status = estado(scene);
        EXPECT_EQ(status.value(u"statusText"_s).toString(), u"CRITICAL"_s)
            << QJsonDocument(status).toJson().toStdString();
        EXPECT_TRUE(hasProblem(status, u"repositório da cópia externa não abre: "_s + u"Fatal: "_s + reason));

        if (r.created) {
            // The right password again: the next step that opens it ends the alarm.
            writePrivate(scene.dir.filePath(u"restic-senha"_s), "senha-do-repositorio\n");
            const CtlRun check = runSentinoractl({u"--config"_s, scene.config, u"remoto-confere"_s});
            EXPECT_EQ(check.exitCode, 0) << check.err.toStdString();
            EXPECT_FALSE(hasProblem(estado(scene), u"não abre"_s));
        }
    }
}

// A database whose name holds a comma (which restic's tags cannot) and a
// blank is found in the repository by the files of its backup; the hint
// that follows its restore can be pasted into a shell. Then the repository
// on read-only media: what only reads it takes no lock there.
TEST(OffsiteCli, ACommaInTheNameAndARepositoryOnReadOnlyMedia)
{
    DumpScene scene(u"virgula"_s);
    const QString odd = scene.scratch.name() + u", v"_s;
    const QString back = scene.scratch.name() + u"_cv"_s;
    const QString again = scene.scratch.name() + u"_cw"_s;
    for (const QString& name : {odd, back, again})
        scene.root.execute({u"GRANT ALL ON `%1`.* TO '%2'@'localhost'"_s.arg(name, scene.user.name())});
    scene.root.execute({u"CREATE DATABASE `%1`"_s.arg(odd)});
    scene.root.execute({u"CREATE TABLE `%1`.t (x INT)"_s.arg(odd)});
    scene.root.execute({u"INSERT INTO `%1`.t VALUES (1), (2), (3)"_s.arg(odd)});
    const QString repository = scene.dir.filePath(u"repositorio"_s);
    configureRemote(scene, repository, u"Limite=60s\n"_s);

    const CtlRun backup = runSentinoractl({u"--config"_s, scene.config, u"backup"_s});
    ASSERT_EQ(backup.exitCode, 0) << backup.err.toStdString() << backup.out.toStdString();
    const CtlRun restore =
        runSentinoractl({u"--config"_s, scene.config, u"--remoto"_s, u"restaurar"_s, odd, u"--como"_s, back});
    EXPECT_EQ(restore.exitCode, 0) << restore.err.toStdString() << restore.out.toStdString();
    EXPECT_EQ(scene.root.query({u"SELECT COUNT(*) FROM `%1`.t"_s.arg(back)}).value(0, 0).toInt(), 3);
    const QString snapshot =
        restore.out.section(u"Trazido da cópia externa (snapshot "_s, 1).section(u')', 0, 0);
    ASSERT_FALSE(snapshot.isEmpty()) << restore.out.toStdString();
    EXPECT_TRUE(restore.out.contains(
        u"sentinoractl restaurar '%1' --remoto --de %2 --substituir"_s.arg(odd, snapshot)))
        << restore.out.toStdString();

    // Read-only media: no lock can be written in the repository.
    ASSERT_TRUE(QDir(repository + u"/locks"_s).removeRecursively());
    writePrivate(repository + u"/locks"_s, "");
    const CtlRun listed =
        runSentinoractl({u"--config"_s, scene.config, u"--remoto"_s, u"--json"_s, u"backups"_s});
    EXPECT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    QStringList names;
    for (const QJsonValue& entry : QJsonDocument::fromJson(listed.out.toUtf8()).array())
        names.append(entry[u"name"_s].toString());
    EXPECT_TRUE(names.contains(odd)) << listed.out.toStdString();
    const CtlRun readOnly = runSentinoractl(
        {u"--config"_s, scene.config, u"--remoto"_s, u"restaurar"_s, odd, u"--como"_s, again});
    EXPECT_EQ(readOnly.exitCode, 0) << readOnly.err.toStdString() << readOnly.out.toStdString();
    EXPECT_EQ(scene.root.query({u"SELECT COUNT(*) FROM `%1`.t"_s.arg(again)}).value(0, 0).toInt(), 3);
    for (const QString& name : {odd, back, again})
        scene.root.execute({u"DROP DATABASE IF EXISTS `%1`"_s.arg(name)});
}
