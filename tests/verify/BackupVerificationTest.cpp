/*
 * Drives backup verification end to end against a live database server: a dump pass makes a shop's
 * script, manifest and archive, then BackupVerification or the sentinoractl command restores and
 * judges them. The BackedUpShop fixture and the helpers near the end set up that state and run the
 * command with a written settings file, reading back its exit status, standard output and standard
 * error. Each test checks one verdict in several places: the returned VerifyOutcome, the log
 * lines, the verificacao section of the state file, the alert mails caught by SmtpPeer, and the
 * command's exit status. Tampered scripts, archives and manifests show what counts as not
 * restorable and what verification must leave alone.
 */
#include "verify/BackupVerification.h"

#include "backup/BackupFileName.h"
#include "backup/BackupManifest.h"
#include "backup/DumpPass.h"
#include "config/Paths.h"
#include "core/FirstSeen.h"
#include "core/JobStateFile.h"
#include "core/StateSection.h"
#include "helpers/BackupFixture.h"
#include "helpers/SmtpPeer.h"
#include "mail/PlainAlertMemo.h"
#include "mail/SmtpSender.h"
#include "verify/RestoreCheck.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>
#include <tuple>

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

namespace {

// [QtdeHorasBKP] as installed: an age limit of 26 hours.
constexpr int backupHours = 6;

// What the shop's server looks like from outside: the databases this
// test's account sees (other tests run beside it) and the content of the
// shop's.
QStringList serverPicture(BackupServer& server, const QString& shop)
{
    // Database names come first, then databaseContent of the shop read as root. An equal list
    // before and after a run therefore means verification neither added a database this account
    // can see nor changed the shop's content.
    QStringList picture;
    const ResultSet databases = server.as(shop).query({u"SHOW DATABASES"_s});
    for (int i = 0; i < databases.rowCount(); ++i)
        picture.append(databases.value(i, 0).toString());
    return picture + databaseContent(server.root(), shop);
}

// A backup of a filled shop made by the dump pass, archives tested.
struct BackedUpShop
{
    // Fills the shop and adds a cadempresa row, whose name later shows up in alert mail. It then
    // runs one dump pass, waits for the archives and records the script path the rig gives for the
    // clock's current time.
    BackedUpShop() : shop(server.create(u"loja"_s, ScratchDatabase::Schema::Shop)), rig(server.login(shop))
    {
        fillShop(server, shop);
        server.as(shop).execute(
            {u"INSERT INTO cadempresa (codempresa, fantasia) VALUES (1, 'Loja Teste')"_s});
        FazerBackupBancos(rig.ctx(), rig.state, rig.pb);
        // Archives are made after FazerBackupBancos returns, so waiting up to 120 seconds makes
        // sure the archive exists before a test reads or edits it. A timeout marks the test failed
        // but lets construction go on.
        EXPECT_TRUE(rig.state.archiver().waitForAll(120000));
        script = rig.scriptOf(shop, rig.services.clock.now());
    }
    // Drops the script's last four characters, its dot and extension, and adds .7z. A script
    // ending in backup.sql gives the same path ending in backup.7z.
    QString archive() const { return script.chopped(4) + u".7z"_s; }

    // Members are initialized in this declared order whatever the constructor lists, and the order
    // is needed: shop is created on server, and rig logs in as shop.
    BackupServer server;
    QString shop;
    BackupRig rig;
    QString script;
};

} // namespace

TEST(BackupVerification, TheNewestBackupRestoresWithEveryObjectAndRowAndTheShopIsUntouched)
{
    BackedUpShop b;
    // The manifest beside the script holds the dumped tables and their row counts, which
    // verification must match.
    const BackupManifest manifest = BackupManifest::read(BackupManifest::pathFor(b.script));
    // Counting the shop's base tables in information_schema checks that the manifest lists every
    // table. Comparing the outcome's tables with the manifest below therefore also compares them
    // with the server.
    const qint64 baseTables = b.server.root()
                                  .query({u"SELECT COUNT(*) FROM information_schema.TABLES"_s,
                                          u" WHERE TABLE_SCHEMA = :db AND TABLE_TYPE = 'BASE TABLE'"_s},
                                         {{u"db"_s, b.shop}})
                                  .value(0, 0)
                                  .toLongLong();
    ASSERT_EQ(manifest.tables.size(), baseTables);
    const QStringList before = serverPicture(b.server, b.shop);

    SmtpPeer peer;
    SmtpSender sender(peer.mailSettings());
    PlainAlertMemo memo;
    BackupVerification verification(b.rig.ctx(), sender, memo);
    // The throwaway server's folder goes under a temporary folder of this
    // test's own, to see that it is gone afterwards.
    QTemporaryDir tmp(testTempTemplate());
    // TMPDIR is changed only around run, so the throwaway server's folder lands in tmp. A null old
    // value means the variable was unset, so it is removed again rather than set to empty, leaving
    // the environment as other tests expect it.
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp.path().toLocal8Bit());
    const QList<VerifyOutcome> outcomes = verification.run({b.shop}, backupHours);
    if (oldTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTmp);

    ASSERT_EQ(outcomes.size(), 1);
    const VerifyOutcome& o = outcomes[0];
    EXPECT_TRUE(o.restorable()) << o.reasons.join(u"; "_s).toStdString();
    EXPECT_EQ(o.backupFile, b.script);
    EXPECT_EQ(o.tables, manifest.tables.size());
    EXPECT_EQ(o.rows, manifest.rows());
    // A fixed expected total: a manifest and an outcome that agreed with each other but both
    // missed rows would still fail here.
    EXPECT_EQ(o.rows, 3 + 1 + 3 + 1);
    // A restorable backup sends no mail.
    EXPECT_TRUE(peer.delivered().isEmpty());

    const QStringList log = b.rig.services.log.lines();
    EXPECT_EQ(
        log.filter(u"Verificação do banco "_s + b.shop.toUpper() + u": restaurável ("_s + b.script).size(), 1)
        << log.join(u'\n').toStdString();
    // Said as each database starts, not only when its verdict is known.
    const qsizetype starting = log.indexOf(u"Verificação do banco "_s + b.shop.toUpper() +
                                           u": restaurando "_s + QFileInfo(b.script).fileName() + u"..."_s);
    // The verdict line must come after the starting line, so the start is logged before the
    // restore finishes.
    const qsizetype verdict = log.indexOf(QRegularExpression(u"Verificação do banco .*: restaurável .*"_s));
    EXPECT_GE(starting, 0) << log.join(u'\n').toStdString();
    EXPECT_GT(verdict, starting);
    const QJsonObject state = readStateSection(b.rig.services.paths.stateFile(), u"verificacao"_s);
    // The verdict is kept in the state file per database, keyed by the name as given, with the
    // outcome's row count.
    EXPECT_EQ(state[b.shop][u"resultado"_s].toString(), u"restaurável"_s);
    EXPECT_EQ(state[b.shop][u"linhas"_s].toInteger(), o.rows);
    // The group may read it; others nothing.
    EXPECT_EQ(QFileInfo(b.rig.services.paths.stateFile()).permissions() & 0x0077, QFile::ReadGroup);

    // Nothing was created, changed or left on the shop's server, and the
    // throwaway server and its folder are gone.
    EXPECT_EQ(serverPicture(b.server, b.shop), before);
    // An empty tmp means the throwaway server removed its whole folder, not just its files.
    EXPECT_EQ(entries(tmp.path()), QStringList());
}

TEST(BackupVerification, ATableWhoseRowsWereRemovedAfterTheDumpIsNamedAndAlerted)
{
    BackedUpShop b;
    // The INSERT statements of fotos taken out of the script, and the
    // archive made again from what is left.
    QByteArray text = readFile(b.script);
    // The length before editing lets the assertion below prove that the pattern removed something.
    const qsizetype length = text.size();
    // The lazy .*? with dot matching newlines removes each INSERT into fotos up to the first ');'
    // at a line end, even when its values span lines. Every other statement is kept.
    text = QString::fromUtf8(text)
               .remove(QRegularExpression(u"INSERT INTO `fotos` .*?\\);\\n"_s,
                                          QRegularExpression::DotMatchesEverythingOption))
               .toUtf8();
    ASSERT_LT(text.size(), length);
    writeFile(b.script, text);
    // The old archive is removed first, so 7-Zip's add command builds a fresh archive instead of
    // adding to the old one.
    QFile::remove(b.archive());
    QProcess sevenZip;
    // Here a adds, -mx=1 is the fastest compression, -bso0 silences normal output, and -- ends the
    // switches so no path is taken as one.
    sevenZip.start(QStandardPaths::findExecutable(u"7zz"_s),
                   {u"a"_s, u"-mx=1"_s, u"-bso0"_s, u"--"_s, b.archive(), b.script});
    ASSERT_TRUE(sevenZip.waitForFinished(60000) && sevenZip.exitCode() == 0);

    AlertMailbox mailbox(b.rig);
    auto& [peer, sender, memo] = mailbox;
    // The first pass finds the edited script. The second deletes it, so verification falls back to
    // the rebuilt archive. Both passes must give the same two reasons: the script's SHA-256 no
    // longer matches the manifest, and fotos holds none of its three rows.
    for (const bool scriptGone : {false, true}) {
        SCOPED_TRACE(scriptGone ? "from the archive" : "from the script");
        if (scriptGone)
            QFile::remove(b.script);
        const QList<VerifyOutcome> outcomes =
            BackupVerification(b.rig.ctx(), sender, memo).run({b.shop}, backupHours);
        ASSERT_EQ(outcomes.size(), 1);
        EXPECT_FALSE(outcomes[0].restorable());
        EXPECT_EQ(outcomes[0].backupFile, scriptGone ? b.archive() : b.script);
        EXPECT_EQ(outcomes[0].reasons, (QStringList{u"o SHA-256 do script não confere com o manifesto"_s,
                                                    u"tabela fotos com 0 linhas, o manifesto diz 3"_s}));
        // The log keeps the earlier pass's lines, so the count of failure lines grows from 1 to 2.
        EXPECT_EQ(b.rig.services.log.lines().filter(u": não restaurável: "_s).size(), scriptGone ? 2 : 1);
    }
    // After both passes the state holds the last verdict with its two reasons.
    const QJsonObject state = readStateSection(b.rig.services.paths.stateFile(), u"verificacao"_s);
    EXPECT_EQ(state[b.shop][u"resultado"_s].toString(), u"não restaurável"_s);
    EXPECT_EQ(state[b.shop][u"motivos"_s].toArray().size(), 2);

    const QList<DeliveredMail> mails = peer.delivered();
    // One alert per failing run, two in all. The first is checked for its subject, both
    // recipients, the reason as a list item and the company name from cadempresa.
    ASSERT_EQ(mails.size(), 2);
    EXPECT_EQ(mails[0].first(u"subject"_s), u"Backup com problema: "_s + b.shop);
    EXPECT_EQ(mails[0].rcptTos, (QStringList{u"monitor@fabricante.test"_s, u"suporte@fabricante.test"_s}));
    EXPECT_TRUE(mails[0].body().contains(u"- tabela fotos com 0 linhas, o manifesto diz 3"_s));
    EXPECT_TRUE(mails[0].body().contains(u"Loja Teste"_s));

    // sentinoractl verificar says so with its exit status.
    QTemporaryDir dir(testTempTemplate());
    // The command gets a settings file of its own: a root connection over the socket, the rig's
    // root folder, and a Verificacao section naming only the shop.
    const QString config = dir.filePath(u"sentinora.ini"_s);
    const ConnectionSettings root = serverSettings();
    writeFile(config, u"[Conexao]\nServidor=localhost\nSocket=%1\nUsuario=%2\nSenha=%3\nBanco=%4\n"
                      "[Sistema]\nRaiz=%5\n[Verificacao]\nBancos=%4\n"_s
                          .arg(root.socket, root.user, root.password, b.shop, b.rig.root())
                          .toUtf8());
    QProcess ctl;
    ctl.start(QStringLiteral(SENTINORA_BINARY_DIR "/src/cli/sentinoractl"),
              {u"--config"_s, config, u"verificar"_s});
    ASSERT_TRUE(ctl.waitForFinished(300000));
    const QString out = QString::fromUtf8(ctl.readAllStandardOutput());
    const QString err = QString::fromUtf8(ctl.readAllStandardError());
    // A failed verification makes the command end with status 1.
    EXPECT_EQ(ctl.exitCode(), 1) << err.toStdString();
    // The failure once, on standard error, the verdict last.
    EXPECT_EQ(err.trimmed().split(u'\n').last(), u"Backup não restaurável: "_s + b.shop);
    EXPECT_TRUE(err.contains(u"tabela fotos com 0 linhas"_s)) << err.toStdString();
    // The reason goes to standard error only, never also to standard output.
    EXPECT_FALSE(out.contains(u"tabela fotos com 0 linhas"_s)) << out.toStdString();

    // Read back by the agent, the verdict is a line of the error priority.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With this variable set, the command prefixes each standard output line with a syslog-style
    // priority: <3> for the error verdict and <6> for informational lines. The leading newline in
    // each expected text shows the line is not the output's first.
    environment.insert(u"SENTINORA_LINE_PRIORITY"_s, u"1"_s);
    ctl.setProcessEnvironment(environment);
    ctl.start(QStringLiteral(SENTINORA_BINARY_DIR "/src/cli/sentinoractl"),
              {u"--config"_s, config, u"verificar"_s});
    ASSERT_TRUE(ctl.waitForFinished(300000));
    const QString prefixed = QString::fromUtf8(ctl.readAllStandardOutput());
    EXPECT_TRUE(
        prefixed.contains(u"\n<3>Verificação do banco "_s + b.shop.toUpper() + u": não restaurável: "_s))
        << prefixed.toStdString();
    EXPECT_TRUE(prefixed.contains(u"\n<6>INICIO VERIFICACAO DOS BACKUPS "_s)) << prefixed.toStdString();

    // estado is critical while the latest verification failed, though the
    // backup files themselves look good.
    ctl.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    // The environment was reset above to drop the priority prefixes before running estado.
    ctl.start(QStringLiteral(SENTINORA_BINARY_DIR "/src/cli/sentinoractl"),
              {u"--config"_s, config, u"estado"_s});
    ASSERT_TRUE(ctl.waitForFinished(120000));
    const QString status = QString::fromUtf8(ctl.readAllStandardOutput());
    // estado reports the failed verification as critical, status 2, even though the backup files
    // themselves are present.
    EXPECT_EQ(ctl.exitCode(), 2) << status.toStdString();
    EXPECT_TRUE(status.startsWith(u"SENTINORA CRITICAL - "_s)) << status.toStdString();
    EXPECT_TRUE(status.contains(b.shop + u": backup não restaurável na verificação de "_s))
        << status.toStdString();
    EXPECT_TRUE(status.contains(u"tabela fotos com 0 linhas, o manifesto diz 3"_s)) << status.toStdString();
}

// A standard server: performance_schema and sys beside the shop's database,
// all dumped by the dump pass. verificar skips the server's instrumentation,
// saying why, restores sys and the shop, and ends with status 0.
// A manifest is data: whatever its script field says, verification reads,
// logs and removes nothing outside the backup folder and its own copy.
TEST(BackupVerification, AManifestNamesNoFileOutsideTheFolder)
{
    BackedUpShop b;
    QTemporaryDir elsewhere(testTempTemplate());
    const QString victim = elsewhere.filePath(u"segredo.sql"_s);
    // A file outside the backup folder. Its content and its table name, roubada, must never be
    // read into a restore, logged or changed.
    writeFile(victim, "CREATE TABLE roubada (x INT); -- conteudo que nao sai daqui\n");
    QFile::remove(b.script); // verification now opens the archive
    const QString manifestPath = BackupManifest::pathFor(b.script);
    // The original manifest bytes. Each pass edits a fresh copy, so only the script field differs
    // from what the dump pass wrote.
    const QByteArray manifest = readFile(manifestPath);
    AlertMailbox mailbox(b.rig);
    auto& [peer, sender, memo] = mailbox;
    // The victim is tried once as an absolute path and once as a relative path. The relative one
    // climbs from the rig's root through extra ../ parts to reach the same file.
    for (const QString& named : {victim, u"../../../"_s + QDir(b.rig.root()).relativeFilePath(victim)}) {
        SCOPED_TRACE(named.toStdString());
        QJsonObject edited = QJsonDocument::fromJson(manifest).object();
        edited[u"script"_s] = named;
        writeFile(manifestPath, QJsonDocument(edited).toJson());
        const QList<VerifyOutcome> outcomes =
            BackupVerification(b.rig.ctx(), sender, memo).run({b.shop}, backupHours);
        ASSERT_EQ(outcomes.size(), 1);
        EXPECT_TRUE(outcomes[0].restorable()) << outcomes[0].reasons.join(u"; "_s).toStdString();
        // The outcome still names the archive, so the script field had no say in which file was
        // opened.
        EXPECT_EQ(outcomes[0].backupFile, b.archive());
        EXPECT_EQ(readFile(victim), "CREATE TABLE roubada (x INT); -- conteudo que nao sai daqui\n");
    }
    // No log line mentions the victim's table, so its content never reached a restore.
    EXPECT_TRUE(b.rig.services.log.lines().filter(u"roubada"_s).isEmpty());
    EXPECT_TRUE(peer.delivered().isEmpty());
}

TEST(BackupVerification, AServerWithItsSystemSchemasVerifiesWithStatusZero)
{
    BackupServer server;
    const QString shop = server.create(u"loja"_s, ScratchDatabase::Schema::Shop);
    server.as(shop).execute({u"INSERT INTO cadempresa (codempresa, fantasia) VALUES (1, 'Loja Teste')"_s});
    // What the dump of the system schemas needs, as root has it on a shop's server.
    const QString account = u"'"_s + server.user() + u"'@'localhost'"_s;
    for (const QString& grant :
         {u"GRANT SELECT, SHOW VIEW, EXECUTE, LOCK TABLES ON sys.* TO "_s,
          u"GRANT SELECT ON performance_schema.* TO "_s, u"GRANT SELECT ON mysql.proc TO "_s})
        server.root().execute({grant + account});
    QStringList visible;
    const ResultSet databases = server.as(shop).query({u"SHOW DATABASES"_s});
    for (int i = 0; i < databases.rowCount(); ++i)
        visible.append(databases.value(i, 0).toString());
    // Both system schemas must be visible. Without them the test would exercise neither the
    // skipping of performance_schema nor the restore of sys.
    ASSERT_TRUE(visible.contains(u"performance_schema"_s) && visible.contains(u"sys"_s))
        << visible.join(u' ').toStdString();

    BackupRig rig(server.login(shop));
    FazerBackupBancos(rig.ctx(), rig.state, rig.pb);
    ASSERT_TRUE(rig.state.archiver().waitForAll(120000));
    // The dump pass leaves a manifest for each of the three databases, performance_schema
    // included, so skipping it is verification's choice and not a missing backup.
    for (const QString& name : {shop, u"performance_schema"_s, u"sys"_s})
        EXPECT_FALSE(QDir(rig.scriptFolder()).entryList({name + u"_*_backup.manifest*"_s}).isEmpty())
            << name.toStdString() << "\n"
            << entries(rig.scriptFolder()).join(u' ').toStdString();

    QTemporaryDir dir(testTempTemplate());
    const QString config = dir.filePath(u"sentinora.ini"_s);
    const ConnectionSettings login = server.login(shop);
    // There is no Verificacao section, so the command decides which databases verificar checks;
    // the output below shows it takes all three.
    writeFile(config, u"[Conexao]\nServidor=localhost\nSocket=%1\nUsuario=%2\nSenha=%3\nBanco=%4\n"
                      "[Sistema]\nRaiz=%5\n"_s.arg(login.socket, login.user, login.password, shop, rig.root())
                          .toUtf8());
    QProcess ctl;
    ctl.start(QStringLiteral(SENTINORA_BINARY_DIR "/src/cli/sentinoractl"),
              {u"--config"_s, config, u"verificar"_s});
    ASSERT_TRUE(ctl.waitForFinished(300000));
    const QString out = QString::fromUtf8(ctl.readAllStandardOutput());
    const QString err = QString::fromUtf8(ctl.readAllStandardError());
    EXPECT_EQ(ctl.exitCode(), 0) << out.toStdString() << err.toStdString();
    // performance_schema is reported exactly once, as not verified with its reason, on standard
    // output. It does not make the status nonzero.
    EXPECT_EQ(out.count(u"Verificação do banco PERFORMANCE_SCHEMA: não verificado: é a instrumentação do "
                        "próprio servidor, refeita a cada início, sem dados a restaurar\n"_s),
              1)
        << out.toStdString();
    EXPECT_TRUE(out.contains(u"Verificação do banco SYS: restaurável ("_s)) << out.toStdString();
    EXPECT_TRUE(out.contains(u"Verificação do banco "_s + shop.toUpper() + u": restaurável ("_s))
        << out.toStdString();
    const QJsonObject state = readStateSection(rig.services.paths.stateFile(), u"verificacao"_s);
    // A skipped database gets no verdict in the state file.
    EXPECT_FALSE(state.contains(u"performance_schema"_s));
    EXPECT_EQ(state[u"sys"_s][u"resultado"_s].toString(), u"restaurável"_s);
}

// Day one: a database the agent has never backed up is not a failure while
// its first backup is not even due (watched for less than the age limit):
// one line, no mail, no error line, status 0, and a verdict an earlier
// version left is dropped. Watched longer, having no backup fails as before.
TEST(BackupVerification, ADatabaseWithoutBackupFailsOnlyOnceWatchedLongerThanTheLimit)
{
    BackupServer server;
    const QString shop = server.create(u"loja"_s, ScratchDatabase::Schema::Shop);
    server.as(shop).execute({u"INSERT INTO cadempresa (codempresa, fantasia) VALUES (1, 'Loja Teste')"_s});
    SmtpPeer peer;
    const MailSettings m = peer.mailSettings();
    QTemporaryDir dir(testTempTemplate());
    const QString config = dir.filePath(u"sentinora.ini"_s);
    const ConnectionSettings login = server.login(shop);
    // Raiz is the fresh temporary folder, so no backup of the shop can be found there.
    writeFile(config, u"[Conexao]\nServidor=localhost\nSocket=%1\nUsuario=%2\nSenha=%3\nBanco=%4\n"
                      "[Sistema]\nRaiz=%5\n"_s.arg(login.socket, login.user, login.password, shop, dir.path())
                              .toUtf8() +
                          u"[Email]\nServidor=%1\nPorta=%2\nUsuario=%3\nSenha=%4\nRemetente=%5\nSuporte=%6\n"
                          "Copia=%7\nSeguranca=tentar\n"_s
                              .arg(m.server, m.port, m.user, m.password, m.from, m.support, m.copy)
                              .toUtf8());
    const QString stateFile = dir.filePath(u"estado.json"_s);
    // Seeds a failing verdict as a past run would leave it, to see it dropped on day one.
    updateStateSection(stateFile, BackupVerification::verifySection, [&](QJsonObject& section) {
        section.insert(shop, QJsonObject{{u"resultado"_s, u"não restaurável"_s},
                                         {u"motivos"_s, QJsonArray{u"nenhum backup completo encontrado"_s}}});
    });
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"SENTINORA_LINE_PRIORITY"_s, u"1"_s);
    // Runs verificar with line priorities on and returns its exit status, standard output and
    // standard error. A timeout fails the test but still returns.
    const auto verificar = [&] {
        QProcess ctl;
        ctl.setProcessEnvironment(environment);
        ctl.start(QStringLiteral(SENTINORA_BINARY_DIR "/src/cli/sentinoractl"),
                  {u"--config"_s, config, u"verificar"_s});
        EXPECT_TRUE(ctl.waitForFinished(300000));
        return std::tuple(ctl.exitCode(), QString::fromUtf8(ctl.readAllStandardOutput()),
                          QString::fromUtf8(ctl.readAllStandardError()));
    };

    // One second earlier because the first-seen section holds ISO date strings, as the update
    // below writes them. Those strings keep no milliseconds, so a stored time could fall just
    // below an exact timestamp.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const auto [status, out, err] = verificar();
    EXPECT_EQ(status, 0) << out.toStdString() << err.toStdString();
    EXPECT_EQ(err, QString());
    EXPECT_EQ(
        out.count(u"\n<6>Verificação do banco "_s + shop.toUpper() + u": ainda sem backup completo em "_s), 1)
        << out.toStdString();
    // The day-one line says when the missing backup starts to count as a failure.
    EXPECT_TRUE(out.contains(u"conta como falha após 26 horas sem backup\n"_s)) << out.toStdString();
    EXPECT_FALSE(out.contains(u"<3>"_s)) << out.toStdString();
    EXPECT_FALSE(out.contains(u"não restaurável"_s)) << out.toStdString();
    EXPECT_TRUE(peer.delivered().isEmpty());
    // The seeded failing verdict is removed, not kept.
    EXPECT_FALSE(readStateSection(stateFile, BackupVerification::verifySection).contains(shop));
    // The first run records when the shop was first seen, some time between the test's start and
    // now.
    const QDateTime seen = FirstSeen::read(stateFile).value(shop);
    EXPECT_TRUE(seen >= before && seen <= QDateTime::currentDateTime()) << seen.toString().toStdString();

    // Watched for longer than the limit, still without a backup.
    updateStateSection(stateFile, FirstSeen::section, [&](QJsonObject& section) {
        // Backdates first sight by 27 hours, past the 26-hour limit the day-one line gave.
        section.insert(shop, QDateTime::currentDateTime().addSecs(-27 * 3600).toString(Qt::ISODate));
    });
    const auto [lateStatus, lateOut, lateErr] = verificar();
    // Now the missing backup is a failure. Expect status 1, the verdict as the only standard error
    // line, an error-priority line, a stored failing verdict and one mail.
    EXPECT_EQ(lateStatus, 1) << lateOut.toStdString();
    EXPECT_EQ(lateErr.trimmed(), u"Backup não restaurável: "_s + shop);
    EXPECT_TRUE(lateOut.contains(u"\n<3>Verificação do banco "_s + shop.toUpper() +
                                 u": não restaurável: nenhum backup completo encontrado em "_s))
        << lateOut.toStdString();
    EXPECT_EQ(readStateSection(stateFile, BackupVerification::verifySection)[shop][u"resultado"_s].toString(),
              u"não restaurável"_s);
    const QList<DeliveredMail> mails = peer.delivered();
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0].first(u"subject"_s), u"Backup com problema: "_s + shop);
}

namespace {

// A settings file for `login` with `root` standing for drive C:, alerts to `mail`.
QString verifyConfig(const QString& folder, const ConnectionSettings& login, const QString& root,
                     const MailSettings& mail)
{
    // Writes the settings file into folder and returns its path. Banco comes from login.database,
    // and the mail fields are copied from mail as given.
    const QString config = QDir(folder).filePath(u"sentinora.ini"_s);
    writeFile(
        config,
        u"[Conexao]\nServidor=localhost\nSocket=%1\nUsuario=%2\nSenha=%3\nBanco=%4\n"
        "[Sistema]\nRaiz=%5\n"_s.arg(login.socket, login.user, login.password, login.database, root)
                .toUtf8() +
            u"[Email]\nServidor=%1\nPorta=%2\nUsuario=%3\nSenha=%4\nRemetente=%5\nSuporte=%6\n"
            "Copia=%7\nSeguranca=tentar\n"_s
                .arg(mail.server, mail.port, mail.user, mail.password, mail.from, mail.support, mail.copy)
                .toUtf8());
    return config;
}

struct CtlResult
{
    // -1 is left when the command does not finish in time, which tells a timeout apart from any
    // exit status.
    int status = -1;
    QString out, err;
};

CtlResult sentinoractl(const QString& config, const QStringList& arguments)
{
    QProcess ctl;
    ctl.start(QStringLiteral(SENTINORA_BINARY_DIR "/src/cli/sentinoractl"),
              QStringList{u"--config"_s, config} + arguments);
    // After 300 seconds the process is killed and waited for, so no child outlives the test, and
    // an empty result with status -1 is returned.
    if (!ctl.waitForFinished(300000)) {
        ctl.kill();
        ctl.waitForFinished();
        return {};
    }
    return {ctl.exitCode(), QString::fromUtf8(ctl.readAllStandardOutput()),
            QString::fromUtf8(ctl.readAllStandardError())};
}

} // namespace

// Once retention removes the script, the archive is the backup: one that
// fails the archiver's test fails the verification even while today's
// script is still there and restores well.
TEST(BackupVerification, ADamagedArchiveFailsThoughItsScriptRestores)
{
    BackedUpShop b;
    QByteArray archive = readFile(b.archive());
    // At least 64 bytes, so offset 40 is inside the file.
    ASSERT_GT(archive.size(), 64);
    archive[40] = char(archive[40] ^ 0x5a); // inside the packed stream
    writeFile(b.archive(), archive);
    // The script is still present and intact, so the failure can only come from the archive test.
    ASSERT_TRUE(QFileInfo(b.script).isFile());

    SmtpPeer peer;
    QTemporaryDir dir(testTempTemplate());
    const CtlResult run =
        sentinoractl(verifyConfig(dir.path(), b.server.login(b.shop), b.rig.root(), peer.mailSettings()),
                     {u"verificar"_s});
    EXPECT_EQ(run.status, 1) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(run.err.trimmed().split(u'\n').last(), u"Backup não restaurável: "_s + b.shop);
    // The reason names the archive file and the archiver's test. The archiver's message after the
    // colon is left unchecked.
    const QString reason = u"o arquivo compactado "_s + QFileInfo(b.archive()).fileName() +
                           u" falhou no teste do compactador: "_s;
    EXPECT_TRUE(
        run.err.contains(u"Verificação do banco "_s + b.shop.toUpper() + u": não restaurável: "_s + reason))
        << run.err.toStdString();
    const QJsonObject state =
        readStateSection(b.rig.services.paths.stateFile(), BackupVerification::verifySection);
    EXPECT_EQ(state[b.shop][u"resultado"_s].toString(), u"não restaurável"_s);
    const QList<DeliveredMail> mails = peer.delivered();
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0].first(u"subject"_s), u"Backup com problema: "_s + b.shop);
    EXPECT_TRUE(mails[0].body().contains(u"- "_s + reason)) << mails[0].body().toStdString();
}

// A name up to MariaDB's 64 characters may not fit in a file name once
// encoded, with the stamp and the longest extension a backup adds: its
// files get a shortened name, the manifest keeps the full one, and every
// reader finds the backups by the full name.
TEST(BackupVerification, DatabasesWhoseNamesDoNotFitAFileNameAreBackedUpVerifiedAndOk)
{
    // Unique per run: the first ten letters come from a fresh UUID.
    QString greek;
    // Each of the first ten UUID hex digits becomes a Greek letter offset from alpha: '0' gives α,
    // 'a' (10) gives λ, 'f' (15) gives π.
    for (const QChar hex : QUuid::createUuid().toString(QUuid::Id128).left(10))
        greek += QChar(char16_t(u'α' + QString(hex).toInt(nullptr, 16)));
    // Fifty fixed letters bring the name to 60 characters, under the 64 a database name may have.
    greek += u"βγδεζηθικλμνξοπρστυφχψωαβγδεζηθικλμνξοπρστυφχψωαβγ"_s;
    ASSERT_EQ(greek.size(), 60);
    // Every ':' is five bytes in a file name (escaped), and in the server's
    // folder too: 235 bytes, with the stamp and ".manifest.json" 272.
    const QString colons = u"dp"_s + QUuid::createUuid().toString(QUuid::Id128).left(8) + QString(45, u':');
    // Precondition: once encoded, the colon name is long enough to be shortened.
    ASSERT_TRUE(isShortenedPart(fileNamePart(colons)));

    Connection root(serverSettings());
    const QString password = u"senha-longa"_s;
    TestUser user(password, greek);
    for (const QString& name : {greek, colons}) {
        // Each database is dropped and created fresh, and the test account gets all rights on it.
        // quoteName makes the odd names usable in SQL.
        root.execute({u"DROP DATABASE IF EXISTS "_s + RestoreCheck::quoteName(name)});
        root.execute({u"CREATE DATABASE "_s + RestoreCheck::quoteName(name)});
        root.execute({u"GRANT ALL ON "_s + RestoreCheck::quoteName(name) + u".* TO '"_s + user.name() +
                      u"'@'localhost'"_s});
    }
    // The guard drops both databases when the test leaves, even through a failed ASSERT.
    const auto dropBoth = qScopeGuard([&] {
        for (const QString& name : {greek, colons})
            root.execute({u"DROP DATABASE IF EXISTS "_s + RestoreCheck::quoteName(name)});
    });
    const ConnectionSettings login = user.settings(password, greek);
    {
        // These connections live only inside the block and are closed before the dump pass runs.
        Connection shop(login);
        runSqlFile(shop, fixturePath(u"shop_schema.sql"_s));
        shop.execute({u"INSERT INTO cadempresa (codempresa, fantasia) VALUES (1, 'Loja Grega')"_s});
        Connection other(user.settings(password, colons));
        other.execute({u"CREATE TABLE t (a INT)"_s});
        other.execute({u"INSERT INTO t VALUES (1), (2)"_s});
    }

    BackupRig rig(login);
    rig.services.clock.set(QDateTime::currentDateTime()); // estado judges by the real clock
    FazerBackupBancos(rig.ctx(), rig.state, rig.pb);
    ASSERT_TRUE(rig.state.archiver().waitForAll(120000));
    QStringList manifests;
    for (const QString& name : entries(rig.scriptFolder())) {
        // Each file name, encoded to the file system's bytes, leaves at least 32 bytes below the
        // usual 255-byte name limit.
        EXPECT_LE(QFile::encodeName(name).size() + 32, 255) << name.toStdString();
        // Manifests are read for the full database name they keep, since the file names themselves
        // may be shortened.
        if (name.endsWith(u".manifest.json"_s))
            manifests.append(BackupManifest::read(rig.scriptFolder() + name).database);
    }
    QStringList names{greek, colons};
    // Both lists are sorted, because the folder listing does not follow the order of the names.
    manifests.sort();
    names.sort();
    EXPECT_EQ(manifests, names) << entries(rig.scriptFolder()).join(u'\n').toStdString();
    // Six entries means three per database and nothing else left in the folder.
    EXPECT_EQ(entries(rig.scriptFolder()).size(), 6) << entries(rig.scriptFolder()).join(u'\n').toStdString();

    SmtpPeer peer;
    QTemporaryDir dir(testTempTemplate());
    const QString config = verifyConfig(dir.path(), login, rig.root(), peer.mailSettings());
    const CtlResult verified = sentinoractl(config, {u"verificar"_s});
    EXPECT_EQ(verified.status, 0) << verified.out.toStdString() << verified.err.toStdString();
    for (const QString& name : {greek, colons})
        EXPECT_TRUE(verified.out.contains(u"Verificação do banco "_s + name.toUpper() + u": restaurável ("_s))
            << verified.out.toStdString();
    EXPECT_TRUE(peer.delivered().isEmpty());

    // estado --json lists each database with its status, archive test and script completeness,
    // each found by its full name.
    const CtlResult status = sentinoractl(config, {u"estado"_s, u"--json"_s});
    const QJsonArray databases =
        QJsonDocument::fromJson(status.out.toUtf8()).object().value(u"databases"_s).toArray();
    ASSERT_EQ(databases.size(), 2) << status.out.toStdString();
    for (const QJsonValue& db : databases) {
        SCOPED_TRACE(db[u"name"_s].toString().toStdString());
        EXPECT_TRUE(db[u"name"_s].toString() == greek || db[u"name"_s].toString() == colons);
        // Status 0 for each, showing the problem text when it is not.
        EXPECT_EQ(db[u"status"_s].toInt(), 0) << db[u"problem"_s].toString().toStdString();
        EXPECT_TRUE(db[u"archive"_s][u"test"_s].toString() == u"good"_s) << status.out.toStdString();
        EXPECT_TRUE(db[u"script"_s][u"complete"_s].toBool()) << status.out.toStdString();
    }
}
