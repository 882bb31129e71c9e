/*
 * Runs FazerBackupBancos against a scratch server through BackupRig. It checks what a pass leaves:
 * one script per database, with its manifest and, when the archiver is found, its 7z archive; the
 * log lines; and scripts that restore to the data that was dumped. Other tests take the archiver
 * or the dump tool away, move the root with bkp.txt, mount the folder read-only, break one
 * database or cut its script, and plant leftovers, and each expects the pass to report the problem
 * or go on. The last two run a Cashier thread that sells into a MyISAM shop during the dump. The
 * rig's clock does not move unless advanced, so the scripts of one pass share one stamp.
 */
#include "backup/DumpPass.h"

#include "backup/BackupFiles.h"
#include "backup/BackupManifest.h"
#include "backup/ClientOptionFile.h"
#include "backup/HeldFile.h"
#include "core/Errors.h"
#include "helpers/BackupFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <thread>

using namespace sentinora;
using namespace sentinora::test;

TEST(DumpPass, EveryDatabaseIsDumpedPackedAndRestoresToTheSameData)
{
    BackupServer server;
    // The Shop schema is filled by fillShop and holds data, a view, a trigger and routines, all
    // checked in the manifest and the restore below.
    const QString shop = server.create(QStringLiteral("loja"), ScratchDatabase::Schema::Shop);
    const QString empty = server.create(QStringLiteral("vazio"));
    fillShop(server, shop);
    // The content is taken before the pass, so the restores can be compared with what was there
    // when it was dumped.
    const QStringList shopContent = databaseContent(server.root(), shop);
    ASSERT_TRUE(shopContent.join(u'\n').contains(QStringLiteral("trigger trg_fotos")));

    BackupRig rig(server.login(shop));
    QStringList shown;
    // showPath collects each script path the pass reports, to be compared with memArquivo.
    rig.state.showPath = [&shown](const QString& path) { shown.append(path); };
    FazerBackupBancos(rig.ctx(), rig.state, rig.pb);
    // The archive checks below need the archiver done; waitForAll is false if it is not done
    // within 120 s.
    ASSERT_TRUE(rig.state.archiver().waitForAll(120000));

    // Both databases got their turn in the server's order, in the same
    // second: same stamp, different names. information_schema got none.
    const QDateTime now = rig.services.clock.now();
    const QString shopScript = rig.scriptOf(shop, now);
    const QString emptyScript = rig.scriptOf(empty, now);
    // Scripts are listed in dump order, the shop before vazio, both with the same stamp because
    // the clock stood still.
    EXPECT_EQ(rig.state.memArquivo, (QStringList{shopScript, emptyScript}));
    EXPECT_EQ(shown, rig.state.memArquivo);
    const QString base = shopScript.chopped(4);
    const QString stampText = QStringLiteral(" 09/05/2025 14:07:00");
    // After the databases, the server's accounts: this test's account may
    // not read them, and the pass says so in one line and goes on.
    QStringList lines = rig.services.log.lines().mid(1);
    // The first log line opens the pass, and mid(1) leaves the databases' lines and the closing
    // accounts line.
    ASSERT_FALSE(lines.isEmpty());
    // takeLast removes the accounts line, so the rest can be compared as a whole.
    EXPECT_TRUE(lines.takeLast().startsWith(QStringLiteral("Contas e permissões do servidor não salvas: ")));
    // Each database logs its start and end, with its name in upper case and the stamp, then the
    // archiving line naming the script without .sql.
    EXPECT_EQ(lines,
              (QStringList{QStringLiteral("Fazendo Backup do Banco: ") + shop.toUpper() + stampText,
                           QStringLiteral("Finalizando Backup do Banco: ") + shop.toUpper() + stampText,
                           QStringLiteral("Compactando aquivo: ") + base,
                           QStringLiteral("Fazendo Backup do Banco: ") + empty.toUpper() + stampText,
                           QStringLiteral("Finalizando Backup do Banco: ") + empty.toUpper() + stampText,
                           QStringLiteral("Compactando aquivo: ") + emptyScript.chopped(4)}));

    // Scripts and their archives, nothing else, in the backup folder.
    const auto backupOf = [](const QString& script) {
        // chopped(4) takes off ".sql", leaving the base that the archive, the manifest and the
        // script share.
        const QString name = QFileInfo(script).fileName().chopped(4);
        return QStringList{name + QStringLiteral(".7z"), name + QStringLiteral(".manifest.json"),
                           name + QStringLiteral(".sql")};
    };
    // The entries are compared in name order: archive, manifest, script, for each database.
    EXPECT_EQ(entries(rig.scriptFolder()), backupOf(shopScript) + backupOf(emptyScript));
    EXPECT_TRUE(rig.state.archiver().archived(shopScript));
    // The archive holds the script byte for byte.
    EXPECT_EQ(sevenZipContent(base + QStringLiteral(".7z")), readFile(shopScript));

    // The manifest names what the script creates, with the rows it carries.
    const BackupManifest manifest = BackupManifest::read(BackupManifest::pathFor(shopScript));
    // The manifest is read from the path pathFor derives from the script.
    EXPECT_EQ(manifest.database, shop);
    EXPECT_EQ(manifest.script, QFileInfo(shopScript).fileName());
    EXPECT_EQ(manifest.size, QFileInfo(shopScript).size());
    EXPECT_EQ(manifest.sha256,
              QCryptographicHash::hash(readFile(shopScript), QCryptographicHash::Sha256).toHex());
    // dumpStart is the time of the turn, which is the rig's still clock.
    EXPECT_EQ(manifest.dumpStart, now);
    for (const DumpScriptReader::Table& table : manifest.tables) {
        // Each table's row count in the manifest must match a COUNT(*) on the live shop.
        EXPECT_EQ(table.rows,
                  server.root()
                      .query({QStringLiteral("SELECT COUNT(*) FROM `%1`.`%2`").arg(shop, table.name)})
                      .value(0, 0)
                      .toLongLong())
            << table.name.toStdString();
    }
    // The sum over the tables: seven rows, as fillShop left the shop.
    EXPECT_EQ(manifest.rows(), 3 + 1 + 3);
    EXPECT_EQ(manifest.views, QStringList{QStringLiteral("vw_produtos")});
    EXPECT_EQ(manifest.triggers, QStringList{QStringLiteral("trg_fotos")});
    EXPECT_EQ(manifest.routines, (QList<DumpScriptReader::Routine>{
                                     {QStringLiteral("FUNCTION"), QStringLiteral("dobro")},
                                     {QStringLiteral("PROCEDURE"), QStringLiteral("conta_produtos")}}));
    // 0x0077 masks every group and other bit of QFile::Permissions, so only the owner may touch
    // the manifest.
    EXPECT_EQ(QFileInfo(BackupManifest::pathFor(shopScript)).permissions() & 0x0077, 0);

    // Each script restores, into a new database, the data, view, trigger
    // and routines the original held when it was dumped.
    for (const auto& [original, script, content] :
         {std::tuple{shop, shopScript, shopContent}, std::tuple{empty, emptyScript, QStringList{}}}) {
        // section(u'_', 1) keeps what follows the first '_' of the created name, so each restore
        // target is named after its original with _r.
        const QString restored = server.create(original.section(u'_', 1) + QStringLiteral("_r"));
        // restoreScript returns an empty string on success and the error text otherwise.
        ASSERT_EQ(restoreScript(script, server.login(restored)), QString()) << script.toStdString();
        EXPECT_EQ(databaseContent(server.root(), restored), content) << original.toStdString();
    }
    const QString restoredShop = server.create(QStringLiteral("loja_r2"));
    ASSERT_EQ(restoreScript(shopScript, server.login(restoredShop)), QString());
    Connection& check = server.as(restoredShop);
    // The accented and euro characters come back unchanged, so the script kept the utf8mb4 text
    // intact.
    EXPECT_EQ(
        check.query({QStringLiteral("SELECT descricao FROM cadprod WHERE codprod=1")}).value(0, 0).toString(),
        QStringLiteral("Pão de açúcar ÇÃÕ ñ €"));
    // The restored function runs: dobro(21) gives 42.
    EXPECT_EQ(check.query({QStringLiteral("SELECT dobro(21)")}).value(0, 0).toInt(), 42);
    // The restored trigger turns legenda to capitals on insert, so "minúscula" reads back as
    // "MINÚSCULA".
    check.execute({QStringLiteral("INSERT INTO fotos (id, legenda) VALUES (9, 'minúscula')")});
    EXPECT_EQ(check.query({QStringLiteral("SELECT legenda FROM fotos WHERE id=9")}).value(0, 0).toString(),
              QStringLiteral("MINÚSCULA"));

    // The backup time is stamped after the dump, into the shop's parameters.
    EXPECT_FALSE(server.root()
                     .query({QStringLiteral("SELECT UltBackup FROM %1.cadparametos").arg(shop)})
                     .value(0, 0)
                     .isNull());

    // The gauge went through the shop's tables and was set back to 0; the
    // window breathed during the dump.
    const int shopTables = shopContent.filter(QStringLiteral("table ")).size() + 1; // and the view
    // The shop's tables plus the view; the gauge counts from 0, so it must have reached shopTables
    // - 1 before being reset to 0.
    EXPECT_TRUE(rig.pb.positions.contains(shopTables - 1));
    EXPECT_EQ(rig.pb.positions.last(), 0);
    // The window was given a turn at least once per table while the dump ran.
    EXPECT_GE(rig.services.yield.count, shopTables);
}

TEST(DumpPass, TheDumpListKeepsTheScriptsOfEveryPass)
{
    BackupServer server;
    const QString db = server.create(QStringLiteral("a"));
    BackupRig rig(server.login(db));
    rig.state.archiverSearchPath = {rig.root()}; // no archiver: the scripts stay as they are
    const QDateTime first = rig.services.clock.now();
    FazerBackupBancos(rig.ctx(), rig.state, rig.pb);
    // Six hours later gives a second stamp, so the second pass writes new names beside the first
    // pass's files.
    rig.services.clock.advanceHours(6);
    FazerBackupBancos(rig.ctx(), rig.state, rig.pb);

    const QStringList scripts{rig.scriptOf(db, first), rig.scriptOf(db, rig.services.clock.now())};
    // memArquivo keeps the first pass's script as well as the second's, in the order they were
    // made.
    EXPECT_EQ(rig.state.memArquivo, scripts);
    EXPECT_EQ(entries(rig.scriptFolder()),
              (QStringList{QFileInfo(scripts[0]).fileName().chopped(4) + QStringLiteral(".manifest.json"),
                           QFileInfo(scripts[0]).fileName(),
                           QFileInfo(scripts[1]).fileName().chopped(4) + QStringLiteral(".manifest.json"),
                           QFileInfo(scripts[1]).fileName()}));
    EXPECT_TRUE(rig.services.log.lines().filter(QStringLiteral("Compactando aquivo: ")).isEmpty());
    // Without an archiver, no archive job was ever started for the scripts.
    EXPECT_EQ(rig.state.archiver().status(scripts[0]), Archiver::Status::NotStarted);
}

TEST(DumpPass, TheRootNamedInBkpTxtReceivesTheBackupFolders)
{
    BackupServer server;
    const QString db = server.create(QStringLiteral("a"));
    BackupRig rig(server.login(db));
    rig.state.archiverSearchPath = {rig.root()};
    const QString copias = rig.root() + QStringLiteral("/outro disco/copias");
    // The named root is padded with blanks and a newline, which are trimmed before it is used.
    writeFile(rig.services.paths.bkpFile(QStringLiteral("bkp.txt")),
              (QStringLiteral("  ") + copias + QStringLiteral("  \n")).toUtf8());
    FazerBackupBancos(rig.ctx(), rig.state, rig.pb);

    // The root named in bkp.txt takes the same bkp/bkp/ folders and the same file name as the
    // default root.
    const QString expected =
        copias + QStringLiteral("/bkp/bkp/") + db + QStringLiteral("_09052025_140700_backup.sql");
    EXPECT_EQ(rig.state.memArquivo, QStringList{expected});
    EXPECT_TRUE(QFileInfo(expected).isFile());
    // The default backup folder under the rig root is never created once bkp.txt names another
    // root.
    EXPECT_FALSE(QFileInfo::exists(rig.scriptFolder()));
}

// A backup folder on a disk mounted read-only is there: the pass says it
// cannot be written, not that it could not be made.
TEST(DumpPass, AReadOnlyBackupFolderIsNamedAsNotWritable)
{
    BackupServer server;
    const QString db = server.create(QStringLiteral("a"));
    BackupRig rig(server.login(db));
    const QString disk = rig.root() + QStringLiteral("/disco");
    ASSERT_TRUE(QDir().mkpath(disk + QStringLiteral("/bkp/bkp")));
    // Mounting needs a privilege the run may lack; then the test is skipped rather than failed.
    if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=64k,mode=0700") != 0)
        GTEST_SKIP() << "this test may not mount a filesystem: " << std::strerror(errno);
    // MNT_DETACH unmounts even while something still uses the mount, so the guard leaves no tmpfs
    // behind.
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH); });
    // The fresh tmpfs hides what was made before mounting, so the folder is made again inside it.
    ASSERT_TRUE(QDir().mkpath(disk + QStringLiteral("/bkp/bkp")));
    // Remounted read-only, the folder still exists, but every write to it fails with EROFS.
    ASSERT_EQ(::mount(nullptr, QFile::encodeName(disk).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr),
              0)
        << std::strerror(errno);
    writeFile(rig.services.paths.bkpFile(QStringLiteral("bkp.txt")), disk.toUtf8());

    QString message;
    try {
        FazerBackupBancos(rig.ctx(), rig.state, rig.pb);
    } catch (const Error& error) {
        message = error.message();
    }
    // The message must name the folder and the system's text for EROFS.
    EXPECT_TRUE(message.contains(QStringLiteral("A pasta ") + disk +
                                 QStringLiteral("/bkp/bkp/ não pode ser gravada: ") +
                                 QString::fromLocal8Bit(std::strerror(EROFS))))
        << message.toStdString();
    // A message about creating the folder would mean the pass took the existing folder for a
    // missing one.
    EXPECT_FALSE(message.contains(QStringLiteral("criar"))) << message.toStdString();
}

TEST(DumpPass, ADatabaseThatFailsIsNamedAndTheLaterOnesAreStillDumped)
{
    BackupServer server;
    // A view whose table is gone: the dump tool stops on it.
    const QString broken = server.create(QStringLiteral("a_quebrado"));
    server.as(broken).execute({QStringLiteral("CREATE TABLE t (x INT)")});
    server.as(broken).execute({QStringLiteral("CREATE VIEW v AS SELECT x FROM t")});
    // Dropping t leaves the view v with nothing to read.
    server.as(broken).execute({QStringLiteral("DROP TABLE t")});
    // Named to come after the broken database in the server's order, so it is dumped after the
    // failure.
    const QString good = server.create(QStringLiteral("b_bom"));
    server.as(good).execute({QStringLiteral("CREATE TABLE t (x INT)")});
    server.as(good).execute({QStringLiteral("INSERT INTO t VALUES (1), (2)")});

    BackupRig rig(server.login(good));
    rig.state.archiverSearchPath = {rig.root()};
    QString message;
    try {
        FazerBackupBancos(rig.ctx(), rig.state, rig.pb);
    } catch (const Error& error) {
        message = error.message();
    }
    // The pass throws only after every database has had its turn, naming the failed one in upper
    // case with its cause in parentheses.
    EXPECT_TRUE(message.startsWith(QStringLiteral("Backup não realizado: ") + broken.toUpper() +
                                   QStringLiteral(" (")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("1356"))) << message.toStdString();
    // The good database does not appear in the error.
    EXPECT_FALSE(message.contains(good.toUpper()));

    const QDateTime now = rig.services.clock.now();
    // The failed database still has its entry in memArquivo because its turn came, even though no
    // file of it remains.
    EXPECT_EQ(rig.state.memArquivo, (QStringList{rig.scriptOf(broken, now), rig.scriptOf(good, now)}));
    // No script, not even a partial one, for the database that failed.
    EXPECT_EQ(entries(rig.scriptFolder()),
              (QStringList{QFileInfo(rig.scriptOf(good, now)).fileName().chopped(4) +
                               QStringLiteral(".manifest.json"),
                           QFileInfo(rig.scriptOf(good, now)).fileName()}));
    const QStringList log = rig.services.log.lines();
    EXPECT_TRUE(log.filter(QStringLiteral("Finalizando Backup do Banco: ") + broken.toUpper()).isEmpty());
    // Exactly one end line, for the good database only.
    EXPECT_EQ(log.filter(QStringLiteral("Finalizando Backup do Banco: ") + good.toUpper()).size(), 1);

    const QString restored = server.create(QStringLiteral("b_r"));
    ASSERT_EQ(restoreScript(rig.scriptOf(good, now), server.login(restored)), QString());
    // The good backup restores to the same content, so the failure before it did not spoil it.
    EXPECT_EQ(databaseContent(server.root(), restored), databaseContent(server.root(), good));
}

TEST(DumpPass, NoServerOrNoDumpToolIsAnErrorOfThePass)
{
    BackupServer server;
    const QString db = server.create(QStringLiteral("a"));
    struct Case
    {
        const char* name;
        bool wrongPassword;
        bool dumpTool;
    };
    // Each case breaks the pass before any database gets its turn.
    for (const Case& c : {Case{"server refuses the login", true, true}, Case{"no dump tool", false, false}}) {
        SCOPED_TRACE(c.name);
        ConnectionSettings login = server.login(db);
        if (c.wrongPassword)
            login.password = QStringLiteral("errada");
        BackupRig rig(login);
        // A search path holding only the rig root, where no dump tool lies, so the dump tool is
        // not found.
        if (!c.dumpTool)
            rig.state.dumpToolSearchPath = {rig.root()};
        EXPECT_THROW(FazerBackupBancos(rig.ctx(), rig.state, rig.pb), Error);
        EXPECT_TRUE(rig.state.memArquivo.isEmpty());
        // Only the pass's opening line is logged; no database got a turn.
        EXPECT_EQ(rig.services.log.lines().size(), 1);
        // Neither failure creates the backup folder.
        EXPECT_FALSE(QFileInfo::exists(rig.scriptFolder()));
    }
}

TEST(DumpPass, AScriptWithoutTheCompletionLineIsRefused)
{
    BackupServer server;
    const QString cut = server.create(QStringLiteral("a_cortado"));
    BackupRig rig(server.login(cut));
    rig.state.archiverSearchPath = {rig.root()};
    // A dump tool that says it succeeded after writing half an INSERT, as
    // one whose disk filled up may.
    const QString bin = rig.root() + QStringLiteral("/bin");
    QDir().mkpath(bin);
    // The shell script finds --result-file among its arguments and writes a CREATE TABLE and a cut
    // INSERT there. Its last command, printf, succeeds, so it exits with 0 as a real dump tool
    // would.
    writeFile(bin + QStringLiteral("/mariadb-dump"),
              "#!/bin/sh\nfor a; do case \"$a\" in --result-file=*) out=${a#--result-file=};; esac; done\n"
              "printf 'CREATE TABLE `t` (a int);\\nINSERT INTO `t` (`a`) VALUES (1),\\n(2' > \"$out\"\n");
    // Owner-execute only: the pass runs it as this same user.
    QFile::setPermissions(bin + QStringLiteral("/mariadb-dump"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    rig.state.dumpToolSearchPath = {bin};

    QString message;
    try {
        FazerBackupBancos(rig.ctx(), rig.state, rig.pb);
    } catch (const Error& error) {
        message = error.message();
    }
    EXPECT_TRUE(
        message.startsWith(QStringLiteral("Backup não realizado: ") + cut.toUpper() + QStringLiteral(" (")))
        << message.toStdString();
    // "incompleto" gives the missing completion line as the cause.
    EXPECT_TRUE(message.contains(QStringLiteral("incompleto"))) << message.toStdString();
    // Nothing of the cut dump is kept in the folder: no script, no manifest, no archive.
    EXPECT_EQ(entries(rig.scriptFolder()), QStringList());
    EXPECT_TRUE(rig.services.log.lines().filter(QStringLiteral("Finalizando Backup do Banco: ")).isEmpty());
}

// "a/b" and "a_b" once wrote the same script and archive: one database's
// backup was lost while the log called both done.
TEST(DumpPass, NamesThatOnceMetGetBackupsOfTheirOwnAndEveryFileIsTheOwners)
{
    BackupServer server;
    const QString slash = server.create(QStringLiteral("a/b"));
    const QString underscore = server.create(QStringLiteral("a_b"));
    for (const QString& db : {slash, underscore}) {
        // Each table holds its database's name after the prefix, so every restore shows which
        // database it came from.
        server.as(db).execute({QStringLiteral("CREATE TABLE t (nome VARCHAR(20))")});
        server.as(db).execute({QStringLiteral("INSERT INTO t VALUES ('%1')").arg(db.section(u'_', 1))});
    }
    BackupRig rig(server.login(underscore));
    // The default archiver search path is kept, so archives are made and checked below.
    FazerBackupBancos(rig.ctx(), rig.state, rig.pb);
    ASSERT_TRUE(rig.state.archiver().waitForAll(120000));

    const QDateTime now = rig.services.clock.now();
    const QString slashScript = rig.scriptOf(slash, now);
    const QString underscoreScript = rig.scriptOf(underscore, now);
    ASSERT_NE(slashScript, underscoreScript);
    // The slash is written as @002f; chopped(3) takes "a_b" off the created name, leaving the
    // prefix both names share.
    EXPECT_EQ(QFileInfo(slashScript).fileName(), underscore.chopped(3) + QStringLiteral("a@002fb_") +
                                                     backupStamp(now) + QStringLiteral("_backup.sql"));
    // An ordinary name keeps the file name it always had.
    EXPECT_EQ(QFileInfo(underscoreScript).fileName(),
              underscore + u'_' + backupStamp(now) + QStringLiteral("_backup.sql"));
    // Six files: a script, an archive and a manifest for each of the two databases.
    EXPECT_EQ(entries(rig.scriptFolder()).size(), 6); // script, archive and manifest of each
    int restoredCount = 0;
    for (const auto& [db, script] :
         {std::pair{slash, slashScript}, std::pair{underscore, underscoreScript}}) {
        // Each backup is restored twice: from the script, and then, when the source is empty, from
        // the script unpacked out of its archive.
        for (const QString& source : {script, QString()}) {
            // The script itself, then the one packed in its archive.
            QString file = source;
            if (file.isEmpty()) {
                // restoredCount numbers both the unpacked file and the restore database, so every
                // round gets new names.
                file = rig.root() + QStringLiteral("/from-archive-%1.sql").arg(restoredCount);
                writeFile(file, sevenZipContent(script.chopped(4) + QStringLiteral(".7z")));
            }
            const QString restored = server.create(QStringLiteral("r%1").arg(restoredCount++));
            ASSERT_EQ(restoreScript(file, server.login(restored)), QString()) << file.toStdString();
            EXPECT_EQ(
                server.as(restored).query({QStringLiteral("SELECT nome FROM t")}).value(0, 0).toString(),
                db.section(u'_', 1))
                << file.toStdString();
            EXPECT_EQ(
                server.as(restored).query({QStringLiteral("SELECT COUNT(*) FROM t")}).value(0, 0).toInt(), 1);
        }
    }

    // Scripts, archives and the backup folder: no one else may read them.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // No group or other bit is set on the backup folder itself.
    EXPECT_EQ(QFileInfo(rig.scriptFolder()).permissions() & others, QFile::Permissions());
    for (const QString& name : entries(rig.scriptFolder()))
        EXPECT_EQ(QFileInfo(rig.scriptFolder() + name).permissions() & others, QFile::Permissions())
            << name.toStdString();
}

TEST(DumpPass, AnExistingScriptIsNeverReplacedAndAKilledRunsLeftoversGo)
{
    BackupServer server;
    const QString db = server.create(QStringLiteral("a"));
    BackupRig rig(server.login(db));
    rig.state.archiverSearchPath = {rig.root()};
    // The name this pass will choose for its script, taken in advance so it can be occupied first.
    const QString script = rig.scriptOf(db, rig.services.clock.now());
    writeFile(script, "outro backup");
    // A partial script whose run is gone, one a running dump holds, and an
    // option file of the dump tool left by a killed run.
    const QString abandoned = rig.scriptFolder() + QStringLiteral("x_01012025_000000_backup.sql.part");
    writeFile(abandoned, "pela metade");
    // The HeldFile stays held for the whole test, so the pass must treat it as a running dump and
    // leave it.
    const HeldFile running(rig.scriptFolder() + QStringLiteral("y_01012025_000000_backup.sql.part"));
    const QString optionFile = ClientOptionFile::folder() + QStringLiteral("/sentinora-client-velho.cnf");
    writeFile(optionFile, "[client]\n");

    try {
        FazerBackupBancos(rig.ctx(), rig.state, rig.pb);
        // The pass must throw, because its one database meets a script of the same name.
        ADD_FAILURE() << "the database with a script of the same name must fail";
    } catch (const DumpError& error) {
        // "já existe": the script is already there.
        EXPECT_TRUE(error.message().contains(QStringLiteral("já existe"))) << error.message().toStdString();
    }
    // The existing script keeps its content; it was not overwritten.
    EXPECT_EQ(readFile(script), QByteArray("outro backup"));
    // The partial script with no run behind it is removed, and so is the option file the killed
    // run left.
    EXPECT_FALSE(QFileInfo::exists(abandoned));
    EXPECT_FALSE(QFileInfo::exists(optionFile));
    // The held partial script is left in place.
    EXPECT_TRUE(QFileInfo::exists(running.path()));
    // The removal is logged right after the pass's opening line, before any database's turn.
    EXPECT_EQ(rig.services.log.lines().mid(1, 1),
              QStringList{QStringLiteral("Apagado arquivo incompleto: ") + abandoned});
}

namespace {

// A cashier on a session of its own, selling in a loop as the shop's program
// does: the order, its three items and three stock updates, each statement
// on its own, no transaction.
class Cashier
{
public:
    // The thread starts in the member initializer and sells until stop() is called or a statement
    // fails.
    Cashier(const ConnectionSettings& login, int firstOrder)
        : m_thread([this, login, firstOrder] { sell(login, firstOrder); })
    {
    }
    // The destructor stops and joins, so the thread never outlives the members it uses.
    ~Cashier() { stop(); }

    int sales() const { return m_sales.load(); }
    // Waits (at most 30 s) until `count` sales are made; returns whether they were.
    bool waitForSales(int count) const
    {
        QElapsedTimer waited;
        waited.start();
        // Also returns early once the loop has ended, so a cashier that died does not cost 30 s.
        while (m_sales.load() < count && !m_done.load() && !waited.hasExpired(30000))
            QThread::msleep(5);
        return m_sales.load() >= count;
    }
    // Stops the loop after the sale under way; returns the error that ended
    // it early, if any.
    QString stop()
    {
        // sell checks m_stop only between sales, so the sale under way finishes.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        // m_error is read after the join, when the thread no longer writes it.
        return m_error;
    }

private:
    void sell(const ConnectionSettings& login, int order)
    {
        try {
            // A session of its own, apart from the backup's and the test's.
            Connection till(login);
            // One order a loop, numbered up from the first order given.
            for (; !m_stop.load(); ++order) {
                till.execute({QStringLiteral("INSERT INTO pedido (numped, dtpedido) VALUES (%1, CURDATE())")
                                  .arg(order)});
                for (int product = 1; product <= 3; ++product)
                    till.execute(
                        {QStringLiteral("INSERT INTO pedidoitens (numped, codprod, qt) VALUES (%1, %2, 1)")
                             .arg(order)
                             .arg(product)});
                for (int product = 1; product <= 3; ++product)
                    till.execute({QStringLiteral("UPDATE cadprod SET qtestoque=qtestoque-1 WHERE codprod=%1")
                                      .arg(product)});
                // Counted only after all seven statements of the sale.
                ++m_sales;
            }
        } catch (const Error& error) {
            // A failed statement ends the loop, and its message is kept for stop() to return.
            m_error = error.message();
        }
        // Set on both paths, so waitForSales stops waiting.
        m_done = true;
    }

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    std::atomic<int> m_sales{0};
    QString m_error;
    std::thread m_thread; // last: it uses the members above
};

// The shop's tables as MyISAM, with three products and `orders` orders of
// three items each (20,000 take the dump a while between pedido and
// pedidoitens).
QString createMyIsamShop(BackupServer& server, const QString& suffix, int orders)
{
    const QString shop = server.create(suffix);
    Connection& db = server.as(shop);
    // In this session, tables created without a named engine are MyISAM.
    db.execute({QStringLiteral("SET SESSION default_storage_engine=MyISAM")});
    runSqlFile(db, fixturePath(QStringLiteral("shop_schema.sql")));
    // The lock of the MyISAM tables needs this right, which the agent's
    // account (root) has.
    server.root().execute({QStringLiteral("GRANT RELOAD ON *.* TO '%1'@'localhost'").arg(server.user())});
    db.execute({QStringLiteral("INSERT INTO cadprod (codprod, descricao, qtestoque) VALUES "
                               "(1, 'Arroz', 1000000), (2, 'Feijão', 1000000), (3, 'Café', 1000000)")});
    // seq_1_to_N is a table of MariaDB's Sequence engine holding 1 to N, so the orders are
    // numbered 1 to `orders`.
    db.execute({QStringLiteral("INSERT INTO pedido (numped, dtpedido) SELECT seq, CURDATE() FROM seq_1_to_%1")
                    .arg(orders)});
    // The cross join with seq_1_to_3 gives each order products 1, 2 and 3: 3 × orders items.
    db.execute({QStringLiteral("INSERT INTO pedidoitens (numped, codprod, qt) "
                               "SELECT p.seq, i.seq, 1 FROM seq_1_to_%1 p, seq_1_to_3 i")
                    .arg(orders)});
    return shop;
}

qint64 count(Connection& server, const QString& database, const QString& from)
{
    // `from` is pasted after the database name as it stands, so a join can be passed, as the
    // orphan check does.
    return server.query({QStringLiteral("SELECT COUNT(*) FROM `%1`.%2").arg(database, from)})
        .value(0, 0)
        .toLongLong();
}

// The lines the pass wrote for one database: from its "Fazendo Backup" line
// to the next database's.
QStringList turnOf(const QStringList& log, const QString& database)
{
    QStringList turn;
    bool in = false;
    for (const QString& line : log) {
        // Each start line switches `in`, on only for this database. The blank after the name keeps
        // "LOJA" from matching a line for "LOJA_R".
        if (line.startsWith(QStringLiteral("Fazendo Backup do Banco: ")))
            in = line.startsWith(QStringLiteral("Fazendo Backup do Banco: ") + database.toUpper() + u' ');
        // The server's accounts come after the last database's turn.
        if (line.startsWith(QStringLiteral("Contas e permissões do servidor")))
            in = false;
        if (in)
            turn.append(line);
    }
    return turn;
}

} // namespace

// A sale of a MyISAM shop made while the backup reads its tables one after
// the other left order items without their order in the script. The MyISAM
// tables are now read at one point in time, and the sales wait only that
// long; a database of InnoDB tables alone is dumped as before, without a lock.
TEST(DumpPass, AMyIsamShopSellingDuringTheBackupRestoresWithoutOrphanItems)
{
    BackupServer server;
    const QString innodb = server.create(QStringLiteral("a_innodb"));
    server.as(innodb).execute(
        {QStringLiteral("CREATE TABLE conta (id INT PRIMARY KEY, saldo INT) ENGINE=InnoDB")});
    server.as(innodb).execute({QStringLiteral("INSERT INTO conta VALUES (1, 10), (2, 20)")});
    const QString shop = createMyIsamShop(server, QStringLiteral("b_loja"), 20000);
    // The pause line must name this many MyISAM tables.
    const qint64 myisamTables =
        server.root()
            .query({QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA='%1' "
                                   "AND ENGINE='MyISAM'")
                        .arg(shop)})
            .value(0, 0)
            .toLongLong();

    BackupRig rig(server.login(shop));
    rig.state.archiverSearchPath = {rig.root()};
    // Orders from 100001 on, past the 20,000 already made, so no order number repeats.
    Cashier cashier(server.login(shop), 100001);
    // Sales are under way before the dump starts, so the dump meets writes in flight.
    ASSERT_TRUE(cashier.waitForSales(20));
    // Taken before the pass; the restore must hold more orders, sold during the dump.
    const qint64 ordersBefore = count(server.root(), shop, QStringLiteral("pedido"));
    FazerBackupBancos(rig.ctx(), rig.state, rig.pb);
    // The cashier goes on after the backup: it sold throughout.
    ASSERT_TRUE(cashier.waitForSales(cashier.sales() + 10));
    ASSERT_EQ(cashier.stop(), QString());
    const qint64 ordersAfter = count(server.root(), shop, QStringLiteral("pedido"));

    const QDateTime now = rig.services.clock.now();
    const QString script = rig.scriptOf(shop, now);
    const QString restored = server.create(QStringLiteral("c_restaurada"));
    ASSERT_EQ(restoreScript(script, server.login(restored)), QString());
    const qint64 restoredOrders = count(server.root(), restored, QStringLiteral("pedido"));
    // Strictly between before and after: the copy was made at one point inside the selling.
    EXPECT_GT(restoredOrders, ordersBefore);
    EXPECT_LT(restoredOrders, ordersAfter);
    // The LEFT JOIN finds items whose order is missing. count names the database only for
    // pedidoitens, so pedido gets `%1` here.
    EXPECT_EQ(count(server.root(), restored,
                    QStringLiteral("pedidoitens i LEFT JOIN `%1`.pedido p ON p.numped = i.numped "
                                   "WHERE p.numped IS NULL")
                        .arg(restored)),
              0)
        << "order items without their order";
    // The manifest records the copy as consistent.
    EXPECT_EQ(BackupManifest::read(BackupManifest::pathFor(script)).consistent, std::optional<bool>(true));

    const QStringList log = rig.services.log.lines();
    const QStringList shopTurn = turnOf(log, shop);
    // Three lines: start, the sales pause, end.
    ASSERT_EQ(shopTurn.size(), 3) << shopTurn.join(u'\n').toStdString();
    // The pause is written with a decimal comma and one digit, as in "0,4 s".
    const QRegularExpression pause(QStringLiteral("^vendas pausadas \\d+,\\d s para uma cópia consistente de "
                                                  "%1 tabelas MyISAM$")
                                       .arg(myisamTables));
    EXPECT_TRUE(pause.match(shopTurn[1]).hasMatch()) << shopTurn[1].toStdString();

    // InnoDB only: no lock, no line, consistent all the same.
    const QStringList innodbTurn = turnOf(log, innodb);
    // Two lines only: start and end, with no pause line between them.
    ASSERT_EQ(innodbTurn.size(), 2) << innodbTurn.join(u'\n').toStdString();
    EXPECT_TRUE(innodbTurn[1].startsWith(QStringLiteral("Finalizando Backup do Banco: ")));
    EXPECT_EQ(BackupManifest::read(BackupManifest::pathFor(rig.scriptOf(innodb, now))).consistent,
              std::optional<bool>(true));
}

// When the MyISAM tables cannot be held still, the backup is still made,
// as before, and the log and the manifest say it is not consistent. The
// sales are not left waiting.
TEST(DumpPass, WithoutTheLockInTimeTheBackupIsMadeAndMarkedNotConsistent)
{
    BackupServer server;
    // A small shop of 100 orders; the lock, not the size, is what this test is about.
    const QString shop = createMyIsamShop(server, QStringLiteral("loja"), 100);
    // Taken before the cases; each restore must equal it, since every change below is undone or
    // changes nothing.
    const QStringList content = databaseContent(server.root(), shop);
    enum class Obstacle { LongWrite, NoReloadRight, HoldLimit };
    struct Case
    {
        const char* name;
        Obstacle obstacle;
        const char* reason;
    };
    // Each reason is a piece of the log line, which must contain it for that obstacle.
    for (const Case& c : {Case{"a write still running on a table", Obstacle::LongWrite,
                               " não obtida em até 1 s (Lock wait timeout exceeded"},
                          Case{"the account may not flush tables", Obstacle::NoReloadRight, "RELOAD"},
                          Case{"the copy takes longer than the lock may last", Obstacle::HoldLimit,
                               " sem terminar a cópia de "}}) {
        SCOPED_TRACE(c.name);
        // REVOKE … FROM for NoReloadRight, GRANT … TO otherwise, which also gives back the right a
        // previous case may have taken.
        server.root().execute(
            {QStringLiteral("%1 RELOAD ON *.* %2 '%3'@'localhost'")
                 .arg(c.obstacle == Obstacle::NoReloadRight ? QStringLiteral("REVOKE")
                                                            : QStringLiteral("GRANT"),
                      c.obstacle == Obstacle::NoReloadRight ? QStringLiteral("FROM") : QStringLiteral("TO"),
                      server.user())});
        BackupRig rig(server.login(shop));
        rig.state.archiverSearchPath = {rig.root()};
        // The pass gives up the lock after 1 s of waiting, less than the 3 s write holds the
        // table.
        rig.state.tableLockWait = std::chrono::seconds(1);
        if (c.obstacle == Obstacle::HoldLimit)
            rig.state.tableLockHold = std::chrono::milliseconds(0);
        std::thread write;
        if (c.obstacle == Obstacle::LongWrite) {
            // A write of the shop that takes 3 s (SLEEP gives 0: nothing changes).
            write = std::thread([login = server.login(shop)] {
                Connection writer(login);
                writer.execute({QStringLiteral(
                    "UPDATE cadprod SET qtestoque = qtestoque + SLEEP(3) WHERE codprod = 1")});
            });
            QElapsedTimer waited;
            waited.start();
            // Waits, at most 10 s, until the UPDATE shows in the process list, so the pass meets
            // it still running.
            while (server.root()
                           .query({QStringLiteral(
                               "SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                               "WHERE INFO LIKE 'UPDATE cadprod SET qtestoque = qtestoque + SLEEP%'")})
                           .value(0, 0)
                           .toInt() == 0 &&
                   !waited.hasExpired(10000))
                QThread::msleep(10);
        }
        FazerBackupBancos(rig.ctx(), rig.state, rig.pb);
        // The writer is joined before its std::thread goes out of scope.
        if (write.joinable())
            write.join();

        const QStringList turn = turnOf(rig.services.log.lines(), shop);
        ASSERT_EQ(turn.size(), 3) << turn.join(u'\n').toStdString();
        // The second line names the database and says the backup has no consistent copy.
        EXPECT_TRUE(turn[1].startsWith(QStringLiteral("Backup de ") + shop.toUpper() +
                                       QStringLiteral(" sem cópia consistente: ")))
            << turn[1].toStdString();
        EXPECT_TRUE(turn[1].contains(QString::fromUtf8(c.reason))) << turn[1].toStdString();
        const QString script = rig.scriptOf(shop, rig.services.clock.now());
        EXPECT_EQ(BackupManifest::read(BackupManifest::pathFor(script)).consistent,
                  std::optional<bool>(false));
        // Nothing holds the tables any more.
        Connection writer(server.login(shop));
        // A 2 s wait: if the pass left the tables locked, the UPDATE fails instead of hanging.
        writer.execute({QStringLiteral("SET SESSION lock_wait_timeout=2")});
        // execute returns the number of rows changed: one product.
        EXPECT_EQ(
            writer.execute({QStringLiteral("UPDATE cadprod SET qtestoque=qtestoque-1 WHERE codprod=2")}), 1);
        // Puts the unit back, so the shop again equals `content` for the next case.
        writer.execute({QStringLiteral("UPDATE cadprod SET qtestoque=qtestoque+1 WHERE codprod=2")});

        // int(c.obstacle) gives 0, 1 and 2, so each case restores into a database of its own.
        const QString restored = server.create(QStringLiteral("r%1").arg(int(c.obstacle)));
        ASSERT_EQ(restoreScript(script, server.login(restored)), QString());
        // Even without a consistent copy, the script restores the shop as it was, since nothing
        // changed it during the dump.
        EXPECT_EQ(databaseContent(server.root(), restored), content);
    }
}
