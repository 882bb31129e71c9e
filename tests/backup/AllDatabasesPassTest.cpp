/*
 * Runs AllDatabasesPass against a live database server and checks what it leaves behind. A fresh
 * Server fixture per test creates two databases under a unique prefix, a limited account, and a
 * temporary root folder, and it drops the databases when destroyed. Each test builds TestServices
 * around a connection to the shop database, then runs the pass over a DatabaseList. Afterwards it
 * checks the rows, the activity log, the copies recorded by the fake platform and the reporter's
 * errors. The last test swaps in a LinuxPlatform so that real copies land on disk and their
 * contents and permission bits can be checked.
 */
#include "backup/AllDatabasesPass.h"

#include "backup/DataFolder.h"
#include "core/Errors.h"
#include "db/DatabaseWalk.h"
#include "db/MainConnection.h"
#include "helpers/Fakes.h"
#include "helpers/ShopBuilder.h"
#include "helpers/TestFiles.h"
#include "helpers/TestServer.h"
#include "system/LinuxPlatform.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;

namespace {

// A shop database and an empty one, and an account that sees only those two
// (plus information_schema), so other tests' databases stay out of the walk.
struct Server
{
    // "p" plus the first 8 of the 32 hex digits of a new UUID, e.g. "p1a2b3c4d", so the databases
    // of concurrent or leftover runs never share names.
    QString prefix = QStringLiteral("p") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QString shop = prefix + QStringLiteral("_loja");
    QString other = prefix + QStringLiteral("_outro");
    // In the grant pattern the escaped underscore is literal and "%" matches the rest, so only
    // names starting with the prefix and "_" are covered; other names need their own GRANT.
    TestUser user{QStringLiteral("senha"), prefix + QStringLiteral("\\_%")};
    // Privileged connection used for everything the limited account may not do: creating, dropping
    // and granting.
    Connection root{serverSettings()};
    // Removed with the Server, together with everything under rootFolder().
    QTemporaryDir dir;

    Server()
    {
        root.execute({QStringLiteral("CREATE DATABASE ") + shop});
        root.execute({QStringLiteral("CREATE DATABASE ") + other});
        // RELOAD is a global privilege, so it is granted on *.*; the pass's "flush tables" lines
        // in the log depend on it.
        root.execute({QStringLiteral("GRANT RELOAD ON *.* TO '%1'@'localhost'").arg(user.name())});
        Connection db(user.settings(QStringLiteral("senha"), shop));
        // The schema is loaded only into the shop database, which leaves the other database empty.
        runSqlFile(db, fixturePath(QStringLiteral("shop_schema.sql")));
    }
    // IF EXISTS lets cleanup run even when a test has already dropped a database or stopped
    // half-way.
    ~Server()
    {
        root.execute({QStringLiteral("DROP DATABASE IF EXISTS ") + shop});
        root.execute({QStringLiteral("DROP DATABASE IF EXISTS ") + other});
    }
    ConnectionSettings mainSettings() { return user.settings(QStringLiteral("senha"), shop); }
    // Only a path: nothing here creates the folder, so tests create it through mkpath or writeFile
    // when they need it.
    QString rootFolder() const { return dir.filePath(QStringLiteral("c")); }
    // Queries the server on every call rather than caching; the pass is expected to read the data
    // folder from the same setting.
    QString dataDir() { return root.query({QStringLiteral("select @@datadir")}).value(0, 0).toString(); }
};

// Returns one "name type" string per row of DESC, in column order, e.g. "punit decimal(15,4)".
QStringList columns(Connection& db, const QString& table)
{
    QStringList result;
    const ResultSet rows = db.query({QStringLiteral("DESC ") + table});
    for (int i = 0; i < rows.rowCount(); ++i)
        result << rows.value(i, 0).toString() + u' ' + rows.value(i, 1).toString();
    return result;
}

} // namespace

// The last two digits repeat the day of the month where the seconds would go: 14:07:59 on the 9th
// gives 140709, midnight on the 31st gives 000031.
TEST(AllDatabasesPass, CopyFolderNameRepeatsTheDay)
{
    EXPECT_EQ(AllDatabasesPass::copyFolderName(QDateTime(QDate(2025, 5, 9), QTime(14, 7, 59))),
              QStringLiteral("2025_05_09_140709"));
    EXPECT_EQ(AllDatabasesPass::copyFolderName(QDateTime(QDate(2025, 12, 31), QTime(0, 0))),
              QStringLiteral("2025_12_31_000031"));
}

TEST(AllDatabasesPass, FixesDataAddsMissingColumnsAndCopiesEveryDatabase)
{
    Server s;
    Connection main(s.mainSettings());
    installMainConnectionHooks(main, {});
    ShopBuilder shop(main);
    // Product 1 is not for resale and has stock 5; product 2 has NULL stock. Both are expected to
    // end at 0 (checked further down).
    ShopBuilder::Product notForResale;
    notForResale.revenda = QStringLiteral("N");
    notForResale.qtestoque = 5;
    shop.product(1, notForResale);
    ShopBuilder::Product emptyStock;
    emptyStock.qtestoque = QVariant();
    shop.product(2, emptyStock);
    // A client with country code 0; the fix is expected to set codpais and pais so that their
    // concatenation reads 1058BRASIL.
    shop.insert(QStringLiteral("cadcliente"),
                {{QStringLiteral("codcli"), 1}, {QStringLiteral("codpais"), 0}});
    // A receivable with NULL codbanco; afterwards codbanco, codcaixa and codconta must each be 1,
    // concatenated as "111".
    shop.insert(QStringLiteral("contasreceber"), {{QStringLiteral("codbanco"), QVariant()}});
    // This shop's pedidoitens has two columns its confpedidoitens lacks.
    main.execute({QStringLiteral("ALTER TABLE pedidoitens ADD punit DECIMAL(15,4) NULL, "
                                 "ADD desconto DECIMAL(15,4) NULL")});
    // Found in any letter case; there is no Can.
    for (const char* folder : {"bkp/nfe", "bkp/Log", "bkp/INU"})
        QDir().mkpath(s.rootFolder() + u'/' + QString::fromLatin1(folder));

    TestServices services(main, s.rootFolder());
    // 14:07:30 on 9 May 2025 gives the copy folder 2025_05_09_140709 under the day-repeating rule.
    services.clock.set(QDateTime(QDate(2025, 5, 9), QTime(14, 7, 30)));
    DatabaseList list(main);
    AllDatabasesPass(services.context, list).run();

    EXPECT_EQ(shop.scalar(QStringLiteral("select qtestoque from cadprod where codprod=1")).toDouble(), 0);
    EXPECT_EQ(shop.scalar(QStringLiteral("select qtestoque from cadprod where codprod=2")).toDouble(), 0);
    EXPECT_EQ(shop.scalar(QStringLiteral("select concat(codpais, pais) from cadcliente")).toString(),
              QStringLiteral("1058BRASIL"));
    EXPECT_EQ(shop.scalar(QStringLiteral("select concat(codbanco, codcaixa, codconta) from contasreceber"))
                  .toString(),
              QStringLiteral("111"));
    const QStringList conf = columns(main, QStringLiteral("confpedidoitens"));
    // The table had three columns before the pass; the two extra pedidoitens columns are appended
    // at the end with their types.
    ASSERT_EQ(conf.size(), 5);
    EXPECT_EQ(conf.mid(3),
              (QStringList{QStringLiteral("punit decimal(15,4)"), QStringLiteral("desconto decimal(15,4)")}));

    const QString copyFolder = s.rootFolder() + QStringLiteral("/bkp/bkp/2025_05_09_140709");
    EXPECT_TRUE(QFileInfo(copyFolder).isDir());
    const QStringList databases{QStringLiteral("information_schema"), s.shop, s.other}; // the server's order
    // The log starts with the header line, then gets the name and a "flush tables" line for each
    // database.
    QStringList expectedLog{ActivityLog::firstLine()};
    QList<QStringList> expectedCopies;
    for (const QString& db : databases) {
        expectedLog << db << QStringLiteral("flush tables");
        // The three bkp folders are copied again for every database, so 3 databases give 9 folder
        // copies, in the case the folders were created with.
        for (const char* folder : {"nfe", "Log", "INU"})
            expectedCopies.append(
                {s.rootFolder() + QStringLiteral("/bkp/") + QString::fromLatin1(folder), copyFolder});
        // information_schema has no folder: one line, no error.
        if (db == u"information_schema")
            expectedLog << QStringLiteral("Pasta de dados não encontrada, cópia não feita: ") +
                               QDir(s.dataDir()).filePath(db);
        else
            expectedCopies.append(
                {QFileInfo(QDir(s.dataDir()).filePath(db)).canonicalFilePath(), copyFolder});
    }
    EXPECT_EQ(services.log.lines(), expectedLog);
    EXPECT_EQ(services.platform.copies, expectedCopies);
    EXPECT_EQ(main.database(), s.shop); // the main connection went back to the shop
}

TEST(AllDatabasesPass, EqualColumnCountsAddNothingAndCopyErrorsAreReported)
{
    Server s;
    Connection main(s.mainSettings());
    // A seven-column table whose column names share nothing with pedidoitens; the pass is expected
    // to compare only counts and add nothing.
    main.execute({QStringLiteral("DROP TABLE confpedidoitens")});
    main.execute(
        {QStringLiteral("CREATE TABLE confpedidoitens (a INT, b INT, c INT, d INT, e INT, f INT, g INT)")});
    TestServices services(main, s.rootFolder());
    // Every copy by the fake platform now fails with this message.
    services.platform.copyError = QStringLiteral("disco cheio");
    DatabaseList list(main);
    AllDatabasesPass(services.context, list).run();

    EXPECT_EQ(columns(main, QStringLiteral("confpedidoitens")).size(), 7);
    // No bkp folders exist here, and information_schema has no data folder, so only the two
    // prefixed databases attempt a copy: two errors.
    EXPECT_EQ(services.reporter.errors,
              QStringList(2, QStringLiteral(" Houve um erro na cópia das imagens: disco cheio")));
    // 8 lines: the header, name and flush for each of 3 databases, and the not-found line for
    // information_schema; copy errors go to the reporter and add no lines here.
    EXPECT_EQ(services.log.lines().size(), 1 + 3 * 2 + 1); // every database still flushed
}

TEST(AllDatabasesPass, ADataFixErrorEndsThePassBeforeAnyCopy)
{
    Server s;
    Connection main(s.mainSettings());
    // The data fix touches contasreceber, so without that table it throws DbError before any
    // folder is made or copied.
    main.execute({QStringLiteral("DROP TABLE contasreceber")});
    TestServices services(main, s.rootFolder());
    DatabaseList list(main);
    EXPECT_THROW(AllDatabasesPass(services.context, list).run(), DbError);
    EXPECT_TRUE(services.platform.copies.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(s.rootFolder() + QStringLiteral("/bkp/bkp")));
}

// Databases named by a path, by "..", with a blank, and one whose folder
// the server reaches through a link to elsewhere: only folders inside the
// data folder are copied, every copy is the owner's only.
TEST(AllDatabasesPass, CopiesOnlyDataFoldersInsideTheServersDataFolder)
{
    Server s;
    // Lies inside the temporary dir, outside the server's data folder; one database is named by
    // this very path.
    const QString outside = s.dir.filePath(QStringLiteral("fora"));
    writeFile(outside + QStringLiteral("/segredo.txt"), "fora");
    const QString spaced = s.prefix + QStringLiteral("_b c");
    const QString linked = s.prefix + QStringLiteral("_ligada");
    const QStringList odd{outside, QStringLiteral(".."), spaced};
    for (const QString& name : odd) {
        s.root.execute({QStringLiteral("CREATE DATABASE `%1`").arg(name)});
        s.root.execute({QStringLiteral("CREATE TABLE `%1`.t (x INT)").arg(name)});
        // The path and ".." do not start with the prefix, so the account's grant pattern misses
        // them and they get an explicit grant.
        if (!name.startsWith(s.prefix))
            s.root.execute(
                {QStringLiteral("GRANT ALL ON `%1`.* TO '%2'@'localhost'").arg(name, s.user.name())});
    }
    // A link in the data folder under a prefixed name makes the server see a database whose folder
    // resolves to the outside folder.
    ASSERT_TRUE(QFile::link(outside, QDir(s.dataDir()).filePath(linked)));
    // Declared after s, so it is destroyed first: the link is removed and the odd databases are
    // dropped while s.root is still open.
    struct Cleanup
    {
        Server& s;
        QStringList names;
        QString link;
        ~Cleanup()
        {
            QFile::remove(link);
            for (const QString& name : names)
                s.root.execute({QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(name)});
        }
    } cleanup{s, odd, QDir(s.dataDir()).filePath(linked)};
    writeFile(s.rootFolder() + QStringLiteral("/bkp/nfe/nota.xml"), "<nfe/>");
    // Group and others may read the original; the copy must still come out owner-only.
    QFile::setPermissions(s.rootFolder() + QStringLiteral("/bkp/nfe/nota.xml"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);

    Connection main(s.mainSettings());
    TestServices services(main, s.rootFolder());
    LinuxPlatform platform(QStringLiteral("/bin/false"));
    JobContext ctx = services.context;
    // Same services as the fake context, but with the real platform, so files are actually copied.
    JobContext real{ctx.db,      ctx.log,      ctx.gauge,    ctx.clock, ctx.yield,
                    ctx.formats, ctx.reporter, ctx.settings, ctx.paths, platform};
    DatabaseList list(main);
    AllDatabasesPass(real, list).run();

    const QString copy =
        s.rootFolder() + QStringLiteral("/bkp/bkp/") + AllDatabasesPass::copyFolderName(services.clock.now());
    EXPECT_TRUE(QFileInfo(copy + u'/' + s.shop + QStringLiteral("/cadprod.frm")).isFile());
    EXPECT_TRUE(QFileInfo(copy + u'/' + s.other).isDir());
    EXPECT_TRUE(QFileInfo(copy + QStringLiteral("/nfe/nota.xml")).isFile());
    // Each odd name's own folder, under the server's name for it (names are
    // kept in small letters by this server).
    for (const QString& name : odd)
        EXPECT_TRUE(
            QFileInfo(copy + u'/' + serverFolderName(name.toLower()) + QStringLiteral("/t.frm")).isFile())
            << name.toStdString();
    // Nothing from outside: not the linked folder, not the data folder's parent.
    QStringList copied;
    // Recursive walk over every entry, hidden and system ones included, so no stray file escapes
    // the checks below.
    QDirIterator it(copy, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        copied.append(path);
        EXPECT_FALSE(it.fileName() == u"segredo.txt" || it.fileName() == u"mysql") << path.toStdString();
        // Owner-only, whatever the original's modes.
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        EXPECT_EQ(QFileInfo(path).permissions() & others, QFile::Permissions()) << path.toStdString();
    }
    // The copy folder itself must not be listable or readable by group or others.
    EXPECT_EQ(QFileInfo(copy).permissions() & (QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup),
              QFile::Permissions());
    EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("/ligada")));

    // information_schema: one line and no error; the link: refused in the log.
    const QStringList log = services.log.lines();
    EXPECT_EQ(log.filter(QStringLiteral("Pasta de dados não encontrada, cópia não feita: ")).size(), 1);
    // The linked database is refused with a log line naming it, and the reporter records no error
    // for it.
    const QStringList refused = log.filter(QStringLiteral("Cópia recusada: a pasta de ") + linked);
    EXPECT_EQ(refused.size(), 1) << log.join(u'\n').toStdString();
    EXPECT_TRUE(services.reporter.errors.isEmpty()) << services.reporter.errors.join(u'\n').toStdString();
}
