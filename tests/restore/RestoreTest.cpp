// sentinoractl restaurar against the private server: a backup back into a
// new database or in the place of the live one, checked before anything
// changes; refused while the backup folder is held.
#include "backup/BackupLock.h"
#include "backup/BackupManifest.h"
#include "backup/Retention.h"
#include "cli/CtlRunner.h"
#include "config/Paths.h"
#include "db/Connection.h"
#include "helpers/BackupFixture.h"
#include "helpers/TestServer.h"
#include "restore/DatabaseRestore.h"
#include "restore/RestoreLock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

namespace {

// One shop database of the test's own, backed up by the real sentinoractl.
struct Shop
{
    // Order matters here: the database must exist and be filled before its login is written into
    // the config, and the first connect comes last. A failed connect is recorded by EXPECT_EQ, but
    // the object is still built and the case runs on.
    explicit Shop(const QString& suffix)
    {
        // The suffix goes into the scratch database's name, so each case works on its own
        // database. The hyphen, quote and long-name cases reach the backup through it.
        db = server.create(suffix, ScratchDatabase::Schema::Shop);
        fillShop(server, db);
        // The config lives in the temporary dir. folder(), leftFolders() and the swap journal are
        // all paths under that same dir.
        config = writeCtlConfig(dir.path(), server.login(db));
        // The agent's first connect adds its mail queue table: before the
        // content a test compares is read.
        const CtlRun connect = ctl({u"conectar"_s});
        EXPECT_EQ(connect.exitCode, 0) << connect.err.toStdString();
    }
    // databases(u"%") matches db itself and every db_ name the cases leave behind, such as the
    // _restaurado_, _anterior_ and _copia ones, and drops each. Errors are swallowed, so one
    // failed drop does not stop the others or throw out of the destructor.
    ~Shop()
    {
        for (const QString& name : databases(u"%"_s)) {
            try {
                // Backquotes in the name are doubled, so a name like one holding q'u`ote can still
                // be dropped.
                server.root().execute(
                    {u"DROP DATABASE IF EXISTS `"_s + QString(name).replace(u'`', u"``"_s) + u'`'});
            } catch (const Error&) {
            }
        }
    }

    // --config goes first, so each command acts on this shop's server and folders. whileRunning,
    // when given, is handed the running process; the cases use it to wait on its output or to
    // signal it.
    CtlRun ctl(const QStringList& arguments, const std::function<void(QProcess&)>& whileRunning = {})
    {
        return runSentinoractl(QStringList{u"--config"_s, config} + arguments, {}, whileRunning);
    }
    // Backups land two levels under c/bkp. leftFolders() looks one level up, where restore working
    // folders are made.
    QString folder() const { return dir.filePath(u"c/bkp/bkp"_s); }
    // Only bare file names come back. Callers join them to folder() themselves.
    QStringList files(const QString& filter) const { return QDir(folder()).entryList({filter}, QDir::Files); }
    // The databases named db + `tail` (a LIKE pattern).
    QStringList databases(const QString& tail)
    {
        // Underscores in db are escaped so that LIKE matches them literally. The tail is added as
        // written, so callers escape their own: for db a_b and tail \_anterior\_%, the pattern is
        // a\_b\_anterior\_%. With tail % the list includes db itself.
        const ResultSet rows = server.root().query(
            {u"SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME LIKE :p ORDER BY 1"_s},
            {{u"p"_s, QString(db).replace(u'_', u"\\_"_s) + tail}});
        // ORDER BY 1 sorts the names, so the same set of databases gives the same list.
        QStringList names;
        for (int i = 0; i < rows.rowCount(); ++i)
            names.append(rows.value(i, 0).toString());
        return names;
    }
    // Snapshots are lists of lines compared whole. Lines starting with "table " carry each table's
    // row count, which one test sums.
    QStringList content(const QString& database) { return databaseContent(server.root(), database); }
    // ASSERT_EQ in a void helper returns only from backUp. The calling case carries on, with the
    // failure recorded.
    void backUp()
    {
        const CtlRun run = ctl({u"backup"_s});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    }
    // An empty list means every restore working folder has been removed.
    QStringList leftFolders() const
    {
        return QDir(dir.filePath(u"c/bkp"_s)).entryList({u"sentinora-restauracao-*"_s}, QDir::Dirs);
    }

    BackupServer server;
    QString db;
    QTemporaryDir dir{testTempTemplate()};
    QString config;
};

// Backquote-quotes an identifier for SQL by doubling inner backquotes: a`b gives `a``b`.
QString quoted(const QString& name)
{
    return u'`' + QString(name).replace(u'`', u"``"_s) + u'`';
}

// Lets `ctl` run until its output holds `text` (at most a minute).
bool waitForOutput(QProcess& ctl, const QByteArray& text)
{
    // Sixty seconds in all. The loop ends early on a match or when the process stops.
    const QDeadlineTimer deadline(60000);
    // peek reads without consuming, so the whole output is still there for the caller's CtlRun
    // afterwards. Up to 1<<22 bytes (4 MiB) are searched.
    while (!ctl.peek(1 << 22).contains(text)) {
        // A process that exits without printing the text returns false rather than waiting out the
        // minute.
        if (deadline.hasExpired() || ctl.state() != QProcess::Running)
            return false;
        // Waiting 20 ms at a time keeps the loop from spinning while output is slow.
        ctl.waitForReadyRead(20);
    }
    // Reached only once the text is in the unread output.
    return true;
}

// A cashier's sale left open on cadprod: the row and the table stay held
// until the transaction ends.
struct OpenSale
{
    // The cashier logs in with the shop's own login, not as root, like a client would.
    explicit OpenSale(Shop& shop) : cashier(shop.server.login(shop.db))
    {
        // The session id is kept so a test can look for this connection among those the restore
        // reports.
        id = cashier.query({u"SELECT CONNECTION_ID()"_s}).value(0, 0).toString();
        cashier.execute({u"START TRANSACTION"_s});
        // Inside the open transaction this row lock is held until end(). The changed description
        // is never committed.
        cashier.execute({u"UPDATE cadprod SET descricao = 'venda' WHERE codprod = 1"_s});
    }
    // Rolling back leaves cadprod exactly as before, so content compared after end() does not show
    // 'venda'.
    void end() { cashier.execute({u"ROLLBACK"_s}); }

    Connection cashier;
    QString id;
};

// Reads a database's default character set as the server reports it, through root.
QString charsetOf(Shop& shop, const QString& database)
{
    return shop.server.root()
        .query(
            {u"SELECT DEFAULT_CHARACTER_SET_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = :b"_s},
            {{u"b"_s, database}})
        .value(0, 0)
        .toString();
}

// Matching is by substring, so any line naming the table anywhere is dropped from both sides of a
// comparison.
QStringList without(QStringList lines, const QString& table)
{
    lines.removeIf([&table](const QString& line) { return line.contains(table); });
    return lines;
}

// seq_1_to_N is MariaDB's sequence table, giving ids 1 to N. With 300000 rows of 150 characters
// this makes about 45 MB of text, enough for the load to be caught while still running.
void bigTable(Shop& shop, int rows)
{
    Connection& db = shop.server.as(shop.db);
    db.execute({u"CREATE TABLE volume (id INT PRIMARY KEY, texto VARCHAR(200))"_s});
    db.execute({u"INSERT INTO volume SELECT seq, REPEAT('x', 150) FROM seq_1_to_%1"_s.arg(rows)});
}

// name feeds SCOPED_TRACE, suffix names the shop's database, and run gets a Shop built for that
// case alone.
struct Case
{
    const char* name;
    const char* suffix;
    std::function<void(Shop&)> run;
};

// Each case is run by Restore.Cases on a fresh Shop, whose databases are dropped when it goes out
// of scope.
const Case cases[] = {
    {"into a new name: the backup's rows, the live database untouched", "novo",
     [](Shop& shop) {
         // before is read ahead of the backup and live after it. The copy is held to what the
         // backup saw, and the live database to its state once backed up.
         const QStringList before = shop.content(shop.db);
         shop.backUp();
         const QStringList live = shop.content(shop.db);
         const CtlRun run = shop.ctl({u"restaurar"_s, shop.db});
         ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();
         // Exactly one database named db_restaurado_ followed by anything must exist, and it is
         // the one compared.
         const QStringList restored = shop.databases(u"\\_restaurado\\_%"_s);
         ASSERT_EQ(restored.size(), 1);
         EXPECT_EQ(shop.content(restored.first()), before);
         EXPECT_EQ(shop.content(shop.db), live);
         EXPECT_TRUE(run.out.contains(u"Próximo passo: compare "_s + restored.first()))
             << run.out.toStdString();
     }},
    {"--substituir after damage: the database is back, its damaged state aside, a safety backup", "dano",
     [](Shop& shop) {
         // The snapshot is taken before the backup; after the damage and the replacement, the live
         // database must match it.
         const QStringList before = shop.content(shop.db);
         shop.backUp();
         Connection& db = shop.server.as(shop.db);
         db.execute({u"DELETE FROM cadprod WHERE codprod > 1"_s});
         db.execute({u"DROP TABLE fotos"_s});
         db.execute({u"UPDATE cadprod SET descricao = 'errado'"_s});
         const QStringList damaged = shop.content(shop.db);
         // --substituir replaces the live database, and --sim confirms it without a prompt.
         const CtlRun run = shop.ctl({u"restaurar"_s, shop.db, u"--substituir"_s, u"--sim"_s});
         ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();
         EXPECT_EQ(shop.content(shop.db), before);
         // The replaced database is kept as one db_anterior_ database, holding the damaged tables.
         const QStringList aside = shop.databases(u"\\_anterior\\_%"_s);
         ASSERT_EQ(aside.size(), 1);
         // The safety backup stamps cadparametos in the live tables that went aside.
         EXPECT_EQ(without(shop.content(aside.first()), u"cadparametos"_s),
                   without(damaged, u"cadparametos"_s));
         // After a replacement no working copy under _restaurado_ is left.
         EXPECT_TRUE(shop.databases(u"\\_restaurado\\_%"_s).isEmpty());
         // Two manifests: the backup restored from, and the safety backup taken before the swap.
         EXPECT_EQ(shop.files(u"*.manifest.json"_s).size(), 2);
         EXPECT_TRUE(run.out.contains(u"Backup de segurança do banco anterior: "_s)) << run.out.toStdString();
     }},
    {"a script that fails its checksum: refused, nothing changed", "soma",
     [](Shop& shop) {
         shop.backUp();
         const QStringList live = shop.content(shop.db);
         const QString script = shop.folder() + u'/' + shop.files(u"*.sql"_s).first();
         QByteArray text = readFile(script);
         // Changing one word alters the bytes the manifest's SHA-256 was taken over. In UTF-8,
         // Ação is 6 bytes and Acao is 4.
         text.replace("Ação", "Acao");
         writeFile(script, text);
         const CtlRun run = shop.ctl({u"restaurar"_s, shop.db, u"--substituir"_s, u"--sim"_s});
         // Exit code 1 marks a refused restore here, as in the other refusal cases.
         EXPECT_EQ(run.exitCode, 1);
         EXPECT_TRUE(run.err.contains(u"o SHA-256 do script não confere com o manifesto"_s))
             << run.err.toStdString();
         // Said once, on standard error.
         EXPECT_EQ(run.err.count(u"não realizada"_s), 1) << run.err.toStdString();
         EXPECT_FALSE(run.out.contains(u"não realizada"_s)) << run.out.toStdString();
         EXPECT_EQ(shop.content(shop.db), live);
         // The tail \_% matches any db_ database, so neither a copy nor an aside database was
         // made.
         EXPECT_TRUE(shop.databases(u"\\_%"_s).isEmpty());
         // The refusal comes before the safety backup is taken.
         EXPECT_EQ(shop.files(u"*.manifest.json"_s).size(), 1); // no safety backup either
     }},
    {"a backup copied under another database's name: refused, whose it is said", "dono",
     [](Shop& shop) {
         shop.backUp();
         const QString other = shop.db + u"x"_s;
         // Each db_ file is copied with only its prefix changed: for db loja, loja_a.sql becomes
         // lojax_a.sql. The copies still carry the original manifest's contents.
         for (const QString& name : QDir(shop.folder()).entryList({shop.db + u"_*"_s}, QDir::Files))
             QFile::copy(shop.folder() + u'/' + name,
                         shop.folder() + u'/' + other + name.mid(shop.db.size()));
         // Asking for other finds the copied files, whose manifest names the real owner.
         const CtlRun run = shop.ctl({u"restaurar"_s, other});
         EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
         EXPECT_TRUE(run.err.contains(u"é um backup do banco "_s + shop.db + u", não de "_s + other))
             << run.err.toStdString();
         EXPECT_TRUE(shop.databases(u"\\_%"_s).isEmpty());
         // db plus x%: nothing was created for the other name either.
         EXPECT_TRUE(shop.databases(u"x%"_s).isEmpty());
     }},
    {"a backup missing a table of its manifest: refused, the table named", "falta",
     [](Shop& shop) {
         shop.backUp();
         const QString path = shop.folder() + u'/' + shop.files(u"*.manifest.json"_s).first();
         QJsonObject manifest = QJsonDocument::fromJson(readFile(path)).object();
         QJsonArray tables = manifest.value(u"tabelas"_s).toArray();
         // The entry is added to the manifest only, so the script's checksum still matches and the
         // table check is what refuses it.
         tables.append(QJsonObject{{u"nome"_s, u"estoquef2"_s}, {u"linhas"_s, 3}});
         manifest.insert(u"tabelas"_s, tables);
         writeFile(path, QJsonDocument(manifest).toJson());
         const CtlRun run = shop.ctl({u"restaurar"_s, shop.db});
         EXPECT_EQ(run.exitCode, 1);
         EXPECT_TRUE(run.err.contains(u"tabela estoquef2 ausente do script"_s)) << run.err.toStdString();
         EXPECT_TRUE(shop.databases(u"\\_%"_s).isEmpty());
     }},
    {"from the archive alone, a database named with a hyphen", "loja-2",
     [](Shop& shop) {
         const QStringList before = shop.content(shop.db);
         shop.backUp();
         // The archive must exist, or this case would test nothing.
         ASSERT_EQ(shop.files(u"*.7z"_s).size(), 1) << "7-Zip packs the backup";
         // With the plain script gone, the restore has to unpack the archive.
         QFile::remove(shop.folder() + u'/' + shop.files(u"*.sql"_s).first());
         // --como picks the target name: here db_copia, whose underscore-joined name sits beside
         // the hyphenated one.
         const CtlRun run = shop.ctl({u"restaurar"_s, shop.db, u"--como"_s, shop.db + u"_copia"_s});
         ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();
         EXPECT_EQ(shop.content(shop.db + u"_copia"_s), before);
         // The unpacking folder is removed once the restore ends.
         EXPECT_TRUE(shop.leftFolders().isEmpty());
     }},
    {"killed while loading: the live database untouched, no folder left after the next run", "morto",
     [](Shop& shop) {
         // A large table keeps the load running long enough to be killed partway through.
         bigTable(shop, 300000);
         shop.backUp();
         const QStringList live = shop.content(shop.db);
         // Removing the script forces unpacking, so a working folder exists while loading.
         QFile::remove(shop.folder() + u'/' + shop.files(u"*.sql"_s).first());
         // The callback waits for the loading message, or for the minute or the process to end,
         // then sends SIGKILL in any case, so the process gets no chance to clean up.
         shop.ctl({u"restaurar"_s, shop.db}, [](QProcess& ctl) {
             const QDeadlineTimer deadline(60000);
             while (!ctl.peek(1 << 20).contains("Carregando o script") && !deadline.hasExpired() &&
                    ctl.state() == QProcess::Running)
                 ctl.waitForReadyRead(20);
             ::kill(pid_t(ctl.processId()), SIGKILL);
         });
         // The kill came during the load into the copy, so the live database must not have
         // changed.
         EXPECT_EQ(shop.content(shop.db), live);
         // Any command's start removes the killed restore's folder.
         const CtlRun connect = shop.ctl({u"conectar"_s});
         EXPECT_TRUE(shop.leftFolders().isEmpty()) << shop.leftFolders().join(u' ').toStdString();
         EXPECT_TRUE(connect.out.contains(u"Apagada pasta de restauração abandonada: "_s))
             << connect.out.toStdString();
         // A later restore under yet another name succeeds and leaves no folder behind either.
         const CtlRun next = shop.ctl({u"restaurar"_s, shop.db, u"--como"_s, shop.db + u"_outra"_s});
         EXPECT_EQ(next.exitCode, 0) << next.err.toStdString();
         EXPECT_TRUE(shop.leftFolders().isEmpty()) << shop.leftFolders().join(u' ').toStdString();
     }},
    {"a new server without the shop's database: estado and backups answer, the hint's command restores it",
     "novo_servidor",
     [](Shop& shop) {
         const QStringList before = shop.content(shop.db);
         shop.backUp();
         // The shop's database is dropped, as on a new server that never had it.
         shop.server.root().execute({u"DROP DATABASE `"_s + shop.db + u'`'});

         const CtlRun estado = shop.ctl({u"--json"_s, u"estado"_s});
         const QJsonObject status = QJsonDocument::fromJson(estado.out.toUtf8()).object();
         // Exit code 3 is what the unreadable config in the listing test gives. The missing
         // database must not be taken for that failure.
         EXPECT_NE(estado.exitCode, 3) << estado.out.toStdString();
         EXPECT_TRUE(status[u"server"_s][u"read"_s].toBool()) << estado.out.toStdString();
         EXPECT_TRUE(status[u"server"_s][u"mainDatabaseMissing"_s].toBool()) << estado.out.toStdString();
         const CtlRun list = shop.ctl({u"backups"_s});
         EXPECT_EQ(list.exitCode, 0) << list.err.toStdString();
         EXPECT_TRUE(list.out.contains(shop.db + u" (1 backups)"_s)) << list.out.toStdString();
         // A name without any backup is an answer of its own, not "0 backups".
         const CtlRun none = shop.ctl({u"backups"_s, u"naoexiste"_s, shop.db});
         // Exit 1 for the unknown name, while the known one is still listed on standard output.
         EXPECT_EQ(none.exitCode, 1);
         EXPECT_TRUE(none.err.contains(u"Nenhum backup de naoexiste em "_s)) << none.err.toStdString();
         EXPECT_TRUE(none.out.contains(shop.db + u" (1 backups)"_s)) << none.out.toStdString();
         // --sim confirms a replacement; alone it is a mistake, not ignored.
         const CtlRun sim = shop.ctl({u"restaurar"_s, shop.db, u"--sim"_s});
         // Exit 2 is a usage error, as for the refused name in the odd-names test.
         EXPECT_EQ(sim.exitCode, 2);
         EXPECT_TRUE(sim.err.contains(u"restaurar --sim só vale com --substituir"_s))
             << sim.err.toStdString();

         const CtlRun replace = shop.ctl({u"restaurar"_s, shop.db, u"--substituir"_s, u"--sim"_s});
         // There is nothing to replace, so the replacement is refused with exit 1, and its message
         // gives the command that would work instead.
         EXPECT_EQ(replace.exitCode, 1);
         // The command that creates it from this same backup.
         EXPECT_TRUE(replace.err.contains(
             QRegularExpression(u"sentinoractl restaurar %1 --de \\d{8}_\\d{6} --como %1"_s.arg(shop.db))))
             << replace.err.toStdString();

         // Into a copy first: its hint names the command that gives the
         // database back under its own name, and no database in use to drop.
         const CtlRun copy = shop.ctl({u"restaurar"_s, shop.db});
         ASSERT_EQ(copy.exitCode, 0) << copy.err.toStdString() << copy.out.toStdString();
         // Takes what follows the phrase, up to the first semicolon: the command's arguments
         // without the program name.
         const QString hint =
             copy.out.section(u"para criá-lo a partir deste backup: sentinoractl "_s, 1).section(u';', 0, 0);
         ASSERT_FALSE(hint.isEmpty()) << copy.out.toStdString();
         EXPECT_FALSE(copy.out.contains(u"DROP DATABASE `"_s + shop.db + u'`')) << copy.out.toStdString();
         // Splitting on spaces is enough because this database's name holds none. ctl() puts
         // --config in front.
         const CtlRun back = shop.ctl(hint.split(u' ', Qt::SkipEmptyParts));
         ASSERT_EQ(back.exitCode, 0) << hint.toStdString() << back.err.toStdString();
         // The command from the hint gives back the database as it was before it was dropped.
         EXPECT_EQ(shop.content(shop.db), before);
         EXPECT_TRUE(back.out.contains(u"volta a ser o banco em uso"_s)) << back.out.toStdString();
         EXPECT_FALSE(back.out.contains(u"DROP DATABASE `"_s + shop.db + u'`')) << back.out.toStdString();
     }},
    {"--substituir: the safety backup is marked, listed as such, never the newest good nor the retention "
     "floor",
     "seguranca",
     [](Shop& shop) {
         shop.backUp();
         // Damage first, so the swap really replaces something and takes a safety backup.
         shop.server.as(shop.db).execute({u"DELETE FROM cadprod WHERE codprod > 1"_s});
         const CtlRun run = shop.ctl({u"restaurar"_s, shop.db, u"--substituir"_s, u"--sim"_s});
         ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();

         const CtlRun json = shop.ctl({u"backups"_s, u"--json"_s, shop.db});
         ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
         // One entry per database; this asks for just the shop's.
         const QJsonArray backups =
             QJsonDocument::fromJson(json.out.toUtf8()).array().at(0)[u"backups"_s].toArray();
         ASSERT_EQ(backups.size(), 2) << json.out.toStdString();
         // Listed newest first, so the safety backup made during the swap is index 0.
         EXPECT_TRUE(backups[0][u"safety"_s].toBool()) << json.out.toStdString(); // the newer one
         EXPECT_FALSE(backups[1][u"safety"_s].toBool());
         const QString real = backups[1][u"stamp"_s].toString();
         const QString safety = backups[0][u"stamp"_s].toString();
         // The plain listing must mark exactly one backup as a safety backup.
         const CtlRun table = shop.ctl({u"backups"_s, shop.db});
         EXPECT_EQ(table.out.count(u"backup de segurança"_s), 1) << table.out.toStdString();

         const CtlRun estado = shop.ctl({u"--json"_s, u"estado"_s});
         QDateTime newestGood;
         for (const QJsonValue& db : QJsonDocument::fromJson(estado.out.toUtf8())[u"databases"_s].toArray()) {
             if (db[u"name"_s].toString() == shop.db)
                 newestGood = QDateTime::fromString(db[u"newestGoodBackup"_s].toString(), Qt::ISODate);
         }
         // newestGoodBackup has to match the real backup's stamp, parsed from ddMMyyyy_hhmmss. The
         // newer safety backup is passed over.
         EXPECT_EQ(newestGood, QDateTime::fromString(real, u"ddMMyyyy_hhmmss"_s)) << estado.out.toStdString();

         // Everything old: the real backup is the one kept.
         ApagarArquivosAntigos(shop.folder(), 5, QDateTime::currentDateTime().addDays(30));
         const QStringList left = shop.files(u"*"_s);
         // Files are matched by stamp substring, which each backup file's name contains.
         EXPECT_FALSE(left.filter(real).isEmpty()) << left.join(u' ').toStdString();
         EXPECT_TRUE(left.filter(safety).isEmpty()) << left.join(u' ').toStdString();
     }},
    {"under another name, objects that name the database, a sale open: the live database untouched, the "
     "copy's "
     "objects its own",
     "nomeado",
     [](Shop& shop) {
         // As a client without USE writes them; the dump keeps the names.
         Connection& db = shop.server.as(shop.db);
         // The objects below spell the database name out, so the dump carries it and the rewriter
         // must redirect it.
         const QString q = quoted(shop.db);
         db.execute({u"CREATE TABLE registro (codprod INT)"_s});
         db.execute({u"CREATE TRIGGER %1.trg_registro AFTER UPDATE ON %1.cadprod FOR EACH ROW "
                     "INSERT INTO %1.registro VALUES (NEW.codprod)"_s.arg(q)});
         db.execute({u"CREATE PROCEDURE %1.limpa_registro() DELETE FROM %1.registro"_s.arg(q)});
         // The dump sets the database's character set around its routines.
         db.execute({u"ALTER DATABASE %1 CHARACTER SET latin1"_s.arg(q)});
         shop.backUp();
         const QStringList live = shop.content(shop.db);
         // The sale holds a cadprod row throughout the restore into a new name.
         OpenSale sale(shop);
         QElapsedTimer took;
         took.start();
         const CtlRun run = shop.ctl({u"restaurar"_s, shop.db});
         const qint64 ms = took.elapsed();
         sale.end();
         ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();
         // Finishing within a minute shows the restore did not wait on the row the sale holds.
         EXPECT_LT(ms, 60000) << "the restore waited on the live table";
         EXPECT_EQ(shop.content(shop.db), live);
         // The live database keeps the character set it was given before the backup.
         EXPECT_EQ(charsetOf(shop, shop.db), u"latin1"_s);
         const QStringList restored = shop.databases(u"\\_restaurado\\_%"_s);
         ASSERT_EQ(restored.size(), 1);
         // The output reports that the script's references to the database were rewritten.
         EXPECT_TRUE(run.out.contains(u"Referências do script ao banco "_s)) << run.out.toStdString();
         // The copy's trigger writes into the copy.
         Connection& root = shop.server.root();
         // Updating the copy's cadprod fires the copy's trigger.
         root.execute(
             {u"UPDATE %1.cadprod SET descricao = 'x' WHERE codprod = 1"_s.arg(quoted(restored.first()))});
         EXPECT_EQ(
             root.query({u"SELECT COUNT(*) FROM %1.registro"_s.arg(quoted(restored.first()))}).value(0, 0),
             1);
         // Its insert lands in the copy's registro, one row, and none in the live database's.
         EXPECT_EQ(root.query({u"SELECT COUNT(*) FROM %1.registro"_s.arg(q)}).value(0, 0), 0);
     }},
    {"a script that changes another database: the change named, the copy removed, exit 1", "fora",
     [](Shop& shop) {
         shop.backUp();
         // A second, unrelated database that the doctored script will alter.
         const QString other = shop.server.create(u"vizinho"_s);
         // A statement slipped into the script, the manifest made to match.
         const QString script = shop.folder() + u'/' + shop.files(u"*.sql"_s).first();
         QByteArray text = readFile(script);
         // The statement goes after the script's first line.
         const qsizetype firstLine = text.indexOf('\n') + 1;
         text.insert(firstLine, "ALTER DATABASE " + quoted(other).toUtf8() + " CHARACTER SET latin1;\n");
         writeFile(script, text);
         const QString manifestPath = shop.folder() + u'/' + shop.files(u"*.manifest.json"_s).first();
         QJsonObject manifest = QJsonDocument::fromJson(readFile(manifestPath)).object();
         // Updating sha256 and tamanho lets the script pass its checks, so only the outside change
         // itself can be what refuses it.
         manifest.insert(
             u"sha256"_s,
             QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex()));
         manifest.insert(u"tamanho"_s, text.size());
         writeFile(manifestPath, QJsonDocument(manifest).toJson());
         const CtlRun run = shop.ctl({u"restaurar"_s, shop.db});
         // Exit 1, and the message names both the problem and the database changed.
         EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
         EXPECT_TRUE(run.err.contains(u"a restauração mudou objetos fora do banco "_s) &&
                     run.err.contains(u"banco "_s + other + u" alterado"_s))
             << run.err.toStdString();
         // The copy made from the doctored script is removed.
         EXPECT_TRUE(shop.databases(u"\\_restaurado\\_%"_s).isEmpty());
     }},
    {"--substituir while a sale holds a table: a few seconds at a time, who holds it said, swapped once it "
     "ends",
     "caixa",
     [](Shop& shop) {
         const QStringList before = shop.content(shop.db);
         shop.backUp();
         shop.server.as(shop.db).execute({u"DELETE FROM cadprod WHERE codprod > 1"_s});
         // The open sale holds cadprod while --substituir tries to swap.
         OpenSale sale(shop);
         QString seen;
         const CtlRun run =
             shop.ctl({u"restaurar"_s, shop.db, u"--substituir"_s, u"--sim"_s}, [&](QProcess& ctl) {
                 if (waitForOutput(ctl, "tabelas em uso por "))
                     seen = QString::fromUtf8(ctl.peek(1 << 22));
                 sale.end();
             });
         ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();
         // The cashier's session is named among those that may hold it.
         const QString line = seen.section(u"tabelas em uso por "_s, 1).section(u'\n', 0, 0);
         // The cashier's connection id appears as "conexão <id> (".
         EXPECT_TRUE(line.contains(u"conexão "_s + sale.id + u" ("_s)) << seen.toStdString();
         // Rolled back, the sale leaves nothing, so the swapped-in content equals the backup's.
         EXPECT_EQ(shop.content(shop.db), before);
     }},
    {"while a backup holds the backup folder: refused", "trava",
     [](Shop& shop) {
         shop.backUp();
         // The test process takes the backup folder's lock itself, so the message must name this
         // process's pid.
         const BackupLock::Attempt hold = BackupLock::take(BackupLock::pathFor(shop.folder()), u"backup"_s,
                                                           {}, nullptr, QDateTime::currentDateTime());
         // hold stays in scope through the run, so the lock is still taken when restaurar starts.
         ASSERT_TRUE(hold.lock);
         const CtlRun run = shop.ctl({u"restaurar"_s, shop.db});
         EXPECT_EQ(run.exitCode, 1);
         EXPECT_TRUE(run.err.contains(
             u"a pasta de backups está em uso (processo %1"_s.arg(QCoreApplication::applicationPid())))
             << run.err.toStdString();
         // Refused before any copy was made.
         EXPECT_TRUE(shop.databases(u"\\_%"_s).isEmpty());
     }},
    {"while a stock run is under way: refused; while a restore runs: the stock run skips", "estoque",
     [](Shop& shop) {
         shop.backUp();
         // Paths is built over the same c folder the config uses, so the locks are the ones the
         // commands check.
         const Paths paths(shop.dir.filePath(u"c"_s), QCoreApplication::applicationFilePath());
         {
             // The stock lock lives only inside this block and is gone before the restore lock is
             // taken.
             const BackupLock::Attempt stock = BackupLock::take(RestoreLock::stockPath(paths), u"estoque"_s,
                                                                {}, nullptr, QDateTime::currentDateTime());
             ASSERT_TRUE(stock.lock);
             const CtlRun run = shop.ctl({u"restaurar"_s, shop.db});
             EXPECT_EQ(run.exitCode, 1);
             EXPECT_TRUE(run.err.contains(u"o recálculo de estoque está em andamento (processo"_s))
                 << run.err.toStdString();
         }
         // With the restore lock held by the test, estoque must skip.
         const RestoreLock restore = RestoreLock::take(paths, QDateTime::currentDateTime());
         const CtlRun stock = shop.ctl({u"estoque"_s});
         // A skipped stock run exits 1.
         EXPECT_EQ(stock.exitCode, 1) << "a skipped run is not a run";
         EXPECT_TRUE(
             stock.err.contains(u"Estoque não recalculado: restauração em andamento (processo %1"_s.arg(
                 QCoreApplication::applicationPid())))
             << stock.err.toStdString();
     }},
};

} // namespace

TEST(Restore, BackupsListsEachBackupNewestFirst)
{
    Shop shop(u"lista"_s);
    shop.backUp();
    // Stamps have one-second resolution, so 1100 ms keeps the two backups' stamps apart.
    QThread::msleep(1100);
    shop.backUp();
    const CtlRun table = shop.ctl({u"backups"_s, shop.db});
    EXPECT_EQ(table.exitCode, 0) << table.err.toStdString();
    EXPECT_TRUE(table.out.contains(shop.db + u" (2 backups)"_s)) << table.out.toStdString();
    EXPECT_TRUE(table.out.contains(u"testado ok"_s)) << table.out.toStdString();

    const CtlRun json = shop.ctl({u"backups"_s, u"--json"_s});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonArray all = QJsonDocument::fromJson(json.out.toUtf8()).array();
    ASSERT_EQ(all.size(), 1);
    const QJsonArray backups = all[0][u"backups"_s].toArray();
    ASSERT_EQ(backups.size(), 2);
    // Newest first: index 0 has the later stamp.
    EXPECT_GT(QDateTime::fromString(backups[0][u"stamp"_s].toString(), u"ddMMyyyy_hhmmss"_s),
              QDateTime::fromString(backups[1][u"stamp"_s].toString(), u"ddMMyyyy_hhmmss"_s));
    // Sums, for each "table " line, the number after ": " up to the next space.
    qint64 rows = 0; // every table's, as the dump found them
    for (const QString& line : shop.content(shop.db)) {
        if (line.startsWith(u"table "_s))
            rows += line.section(u": "_s, 1).section(u' ', 0, 0).toLongLong();
    }
    // The listing's row count for the newest backup must equal that sum.
    EXPECT_EQ(backups[0][u"rows"_s].toInteger(), rows);
    EXPECT_TRUE(backups[0][u"complete"_s].toBool());
    EXPECT_EQ(backups[0][u"archive"_s][u"test"_s].toString(), u"good"_s) << json.out.toStdString();
    // The documented form, and estado's, whose keys are the same for the same facts.
    EXPECT_EQ(schemaProblems(u"backups"_s, json.out), QString());
    const CtlRun estado = shop.ctl({u"estado"_s, u"--json"_s});
    EXPECT_EQ(schemaProblems(u"estado"_s, estado.out), QString());
    // The shop's is the only database in this config, so index 0 is it.
    const QJsonObject db = QJsonDocument::fromJson(estado.out.toUtf8())[u"databases"_s][0].toObject();
    // estado and backups report the same archive path and test result for the newest backup.
    EXPECT_EQ(db[u"archive"_s][u"path"_s], backups[0][u"archive"_s][u"path"_s]);
    EXPECT_EQ(db[u"archive"_s][u"test"_s], backups[0][u"archive"_s][u"test"_s]);

    // A config file that does not exist makes backups exit with 3.
    const CtlRun unreadable =
        runSentinoractl({u"--config"_s, shop.dir.filePath(u"nada.ini"_s), u"backups"_s});
    EXPECT_EQ(unreadable.exitCode, 3);
}

// The swap stopped at each of its steps, by SIGKILL or SIGINT, then one
// command: the live database is the old one or the backup's, whole, with
// its views, routines and triggers.
TEST(Restore, SwapCutAtEachStep)
{
    // backup is read before backing up and is the state a completed swap must leave.
    Shop shop(u"corte"_s);
    const QStringList backup = shop.content(shop.db);
    shop.backUp();
    // The swap's journal sits in the c folder. It must exist while a swap is cut off and be gone
    // once the next start resolves it.
    const QString journal = shop.dir.filePath(u"c/sentinora-troca.json"_s);
    struct Cut
    {
        int step;
        int signal;
        bool finished;      // the next command completes it (else it undoes it)
        bool agent = false; // the next start is the agent's, not a command
    };
    // SIGINT waits through steps 2 and 3: the tables are moving.
    const Cut cuts[] = {{1, SIGKILL, false}, {2, SIGKILL, false}, {3, SIGKILL, true},
                        {4, SIGKILL, true},  {1, SIGINT, false},  {2, SIGINT, true},
                        {3, SIGINT, true},   {4, SIGINT, true},   {2, SIGKILL, false, true}};
    int round = 0;
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(QStringLiteral("step %1, signal %2").arg(cut.step).arg(cut.signal).toStdString());
        // Damaged, its objects too, differently each round.
        Connection& db = shop.server.as(shop.db);
        // round grows each pass, so each round's damage, the description and the view's limit of
        // round + 5, differs from the last.
        db.execute({u"UPDATE cadprod SET descricao = 'dano %1'"_s.arg(++round)});
        db.execute({u"DROP TRIGGER IF EXISTS trg_fotos"_s});
        db.execute(
            {u"CREATE OR REPLACE VIEW vw_produtos AS SELECT codprod FROM cadprod WHERE codprod < %1"_s.arg(
                round + 5)});
        const QStringList damaged = shop.content(shop.db);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The variable makes restaurar pause at the given step and print the pause message.
        environment.insert(u"SENTINORA_TESTE_PAUSA_TROCA"_s, QString::number(cut.step));
        const QByteArray pause = QStringLiteral("Pausa de teste na troca: passo %1").arg(cut.step).toUtf8();
        bool paused = false;
        const CtlRun run = runSentinoractl(
            {u"--config"_s, shop.config, u"restaurar"_s, shop.db, u"--substituir"_s, u"--sim"_s}, environment,
            [&](QProcess& ctl) {
                // The signal is sent only once the pause is seen, so it lands at that step.
                paused = waitForOutput(ctl, pause);
                if (paused)
                    ::kill(pid_t(ctl.processId()), cut.signal);
            });
        // Without the pause no signal was sent, and the round proves nothing.
        ASSERT_TRUE(paused) << run.out.toStdString() << run.err.toStdString();
        EXPECT_NE(run.exitCode, 0);
        // An interrupted swap leaves its journal behind for the next start.
        ASSERT_TRUE(QFile::exists(journal));
        // It holds the shop's object definitions: the owner's only.
        EXPECT_EQ(QFile::permissions(journal) &
                      ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                  QFile::Permissions());
        // Only this cut is checked against estado, which must report it with exit 2.
        if (cut.step == 3 && cut.signal == SIGKILL) {
            const CtlRun estado = shop.ctl({u"estado"_s});
            EXPECT_EQ(estado.exitCode, 2) << estado.out.toStdString();
            EXPECT_TRUE(estado.out.contains(u"troca de tabelas interrompida: banco "_s + shop.db))
                << estado.out.toStdString();
        }

        // The message the next start prints: completed or undone, as the cut's finished flag says.
        const QString said =
            u"Troca interrompida do banco "_s + shop.db + (cut.finished ? u" concluída"_s : u" desfeita"_s);
        if (cut.agent) {
            // The agent, headless, as the service starts it after a power cut.
            QProcess agent;
            QProcessEnvironment headless = QProcessEnvironment::systemEnvironment();
            // Display variables are removed, so the agent starts without a screen.
            for (const QString& name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
                headless.remove(name);
            agent.setProcessEnvironment(headless);
            agent.start(QStringLiteral(SENTINORA_BINARY_DIR "/src/app/sentinora"),
                        {u"--config"_s, shop.config});
            // seen needs both the start and the message within the time limits.
            const bool seen = agent.waitForStarted(30000) && waitForOutput(agent, said.toUtf8());
            agent.terminate();
            // terminate first, kill if the agent has not ended within 30 seconds.
            if (!agent.waitForFinished(30000))
                agent.kill();
            EXPECT_TRUE(seen) << agent.readAllStandardOutput().toStdString()
                              << agent.readAllStandardError().toStdString();
        } else {
            const CtlRun next = shop.ctl({u"conectar"_s});
            EXPECT_EQ(next.exitCode, 0) << next.err.toStdString();
            EXPECT_TRUE(next.out.contains(said)) << next.out.toStdString();
        }
        // Once resolved, the journal is removed.
        EXPECT_FALSE(QFile::exists(journal));
        // The safety backup stamps cadparametos in the live tables first.
        if (cut.finished)
            EXPECT_EQ(shop.content(shop.db), backup);
        else
            EXPECT_EQ(without(shop.content(shop.db), u"cadparametos"_s), without(damaged, u"cadparametos"_s));
        // Neither outcome leaves a working copy.
        EXPECT_TRUE(shop.databases(u"\\_restaurado\\_%"_s).isEmpty());
        // The old tables a finished swap left aside: the next round, in
        // the same second, would want the name.
        for (const QString& aside : shop.databases(u"\\_anterior\\_%"_s))
            shop.server.root().execute({u"DROP DATABASE "_s + quoted(aside)});
    }
}

// Every name the backup takes gives valid working names, hashed when odd or
// long, checked before any work.
TEST(Restore, OddAndLongNames)
{
    // A slash and a dot, a quote and a backquote, and a 46-character name: "longo_" plus 40 x's.
    const QString suffixes[] = {u"a/b.c"_s, u"q'u`ote"_s, u"longo_"_s + QString(40, u'x')};
    for (const QString& suffix : suffixes) {
        SCOPED_TRACE(suffix.toStdString());
        Shop shop(suffix);
        const QStringList before = shop.content(shop.db);
        shop.backUp();
        // The base is computed before any work. A name built from it with a sample stamp must pass
        // nameProblem.
        const QString base = DatabaseRestore::workingBase(shop.db);
        EXPECT_TRUE(DatabaseRestore::nameProblem(base + u"_restaurado_20261214_211500"_s).isEmpty());
        // Beside the shop's, under the working names: one database each time.
        const auto madeBeside = [&shop, &base](const QString& kind) {
            const ResultSet rows = shop.server.root().query(
                {u"SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME LIKE :p"_s},
                {{u"p"_s, QString(base + kind).replace(u'_', u"\\_"_s) + u'%'}});
            QStringList names;
            for (int i = 0; i < rows.rowCount(); ++i) {
                names.append(rows.value(i, 0).toString());
                shop.server.root().execute({u"DROP DATABASE "_s + quoted(names.last())});
            }
            return names;
        };
        const CtlRun copy = shop.ctl({u"restaurar"_s, shop.db});
        ASSERT_EQ(copy.exitCode, 0) << copy.err.toStdString() << copy.out.toStdString();
        EXPECT_EQ(madeBeside(u"_restaurado_"_s).size(), 1);
        // Emptying cadprod makes the replacement's effect visible in the comparison.
        shop.server.as(shop.db).execute({u"DELETE FROM cadprod"_s});
        const CtlRun replace = shop.ctl({u"restaurar"_s, shop.db, u"--substituir"_s, u"--sim"_s});
        ASSERT_EQ(replace.exitCode, 0) << replace.err.toStdString() << replace.out.toStdString();
        EXPECT_EQ(shop.content(shop.db), before);
        EXPECT_EQ(madeBeside(u"_anterior_"_s).size(), 1);
    }
    // A name the server refuses is refused before any work.
    Shop shop(u"espaco"_s);
    shop.backUp();
    // A name ending in a space is refused with exit 2.
    const CtlRun bad = shop.ctl({u"restaurar"_s, shop.db, u"--como"_s, u"novo "_s});
    EXPECT_EQ(bad.exitCode, 2);
    // A single manifest: no safety backup was taken before the refusal.
    EXPECT_EQ(shop.files(u"*.manifest.json"_s).size(), 1);
}

// Each case gets a fresh Shop, built and destroyed within its own iteration.
TEST(Restore, Cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shop shop(QString::fromLatin1(c.suffix));
        c.run(shop);
    }
}
