#include "backup/AllDatabasesPass.h"

#include "core/Errors.h"
#include "db/DatabaseWalk.h"
#include "db/MainConnection.h"
#include "support/Fakes.h"
#include "support/ShopBuilder.h"
#include "support/TestServer.h"
#include "system/LinuxPlatform.h"

#include <QDir>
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
    QString prefix = QStringLiteral("p") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QString shop = prefix + QStringLiteral("_loja");
    QString other = prefix + QStringLiteral("_outro");
    TestUser user{QStringLiteral("senha"), prefix + QStringLiteral("\\_%")};
    Connection root{serverSettings()};
    QTemporaryDir dir;

    Server()
    {
        root.execute({QStringLiteral("CREATE DATABASE ") + shop});
        root.execute({QStringLiteral("CREATE DATABASE ") + other});
        root.execute({QStringLiteral("GRANT RELOAD ON *.* TO '%1'@'localhost'").arg(user.name())});
        Connection db(user.settings(QStringLiteral("senha"), shop));
        runSqlFile(db, fixturePath(QStringLiteral("shop_schema.sql")));
    }
    ~Server()
    {
        root.execute({QStringLiteral("DROP DATABASE IF EXISTS ") + shop});
        root.execute({QStringLiteral("DROP DATABASE IF EXISTS ") + other});
    }
    ConnectionSettings mainSettings() { return user.settings(QStringLiteral("senha"), shop); }
    QString rootFolder() const { return dir.filePath(QStringLiteral("c")); }
    QString dataDir() { return root.query({QStringLiteral("select @@datadir")}).value(0, 0).toString(); }
};

QStringList columns(Connection& db, const QString& table)
{
    QStringList result;
    const ResultSet rows = db.query({QStringLiteral("DESC ") + table});
    for (int i = 0; i < rows.rowCount(); ++i)
        result << rows.value(i, 0).toString() + u' ' + rows.value(i, 1).toString();
    return result;
}

} // namespace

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
    ShopBuilder::Product notForResale;
    notForResale.revenda = QStringLiteral("N");
    notForResale.qtestoque = 5;
    shop.product(1, notForResale);
    ShopBuilder::Product emptyStock;
    emptyStock.qtestoque = QVariant();
    shop.product(2, emptyStock);
    shop.insert(QStringLiteral("cadcliente"),
                {{QStringLiteral("codcli"), 1}, {QStringLiteral("codpais"), 0}});
    shop.insert(QStringLiteral("contasreceber"), {{QStringLiteral("valor"), 10}});
    // confpedidoitens lacks two columns of pedidoitens.
    main.execute({QStringLiteral("DROP TABLE confpedidoitens")});
    main.execute({QStringLiteral(
        "CREATE TABLE confpedidoitens (codpeditem INT NOT NULL AUTO_INCREMENT PRIMARY KEY, "
        "numped INT NOT NULL, codprod INT NOT NULL, qt DECIMAL(15,4) NULL, obs VARCHAR(200))")});
    for (const char* folder : {"bkp/Nfe", "bkp/Log", "bkp/Inu"}) // no bkp/Can
        QDir().mkpath(s.rootFolder() + u'/' + QString::fromLatin1(folder));

    TestServices services(main, s.rootFolder());
    services.clock.set(QDateTime(QDate(2025, 5, 9), QTime(14, 7, 30)));
    DatabaseList list(main);
    AllDatabasesPass(services.context, list).Button1Click();

    EXPECT_EQ(shop.scalar(QStringLiteral("select qtestoque from cadprod where codprod=1")).toDouble(), 0);
    EXPECT_EQ(shop.scalar(QStringLiteral("select qtestoque from cadprod where codprod=2")).toDouble(), 0);
    EXPECT_EQ(shop.scalar(QStringLiteral("select concat(codpais, pais) from cadcliente")).toString(),
              QStringLiteral("1058BRASIL"));
    EXPECT_EQ(shop.scalar(QStringLiteral("select concat(codbanco, codcaixa, codconta) from contasreceber"))
                  .toString(),
              QStringLiteral("111"));
    const QStringList conf = columns(main, QStringLiteral("confpedidoitens"));
    ASSERT_EQ(conf.size(), 7);
    EXPECT_EQ(conf.mid(5),
              (QStringList{QStringLiteral("punit decimal(15,4)"), QStringLiteral("desconto decimal(15,4)")}));

    const QString copyFolder = s.rootFolder() + QStringLiteral("/bkp/bkp/2025_05_09_140709");
    EXPECT_TRUE(QFileInfo(copyFolder).isDir());
    const QStringList databases{QStringLiteral("information_schema"), s.shop, s.other}; // the server's order
    QStringList expectedLog{ActivityLog::firstLine()};
    QList<QStringList> expectedCopies;
    for (const QString& db : databases) {
        expectedLog << db << QStringLiteral("flush tables");
        for (const char* folder : {"Nfe", "Log", "Inu"})
            expectedCopies.append(
                {s.rootFolder() + QStringLiteral("/bkp/") + QString::fromLatin1(folder), copyFolder});
        expectedCopies.append({QDir(s.dataDir()).filePath(db), copyFolder});
    }
    EXPECT_EQ(services.log.lines(), expectedLog);
    EXPECT_EQ(services.platform.copies, expectedCopies);
    EXPECT_EQ(main.database(), s.shop); // the main connection went back to the shop
}

TEST(AllDatabasesPass, EqualColumnCountsAddNothingAndCopyErrorsAreReported)
{
    Server s;
    Connection main(s.mainSettings());
    main.execute({QStringLiteral("DROP TABLE confpedidoitens")});
    main.execute(
        {QStringLiteral("CREATE TABLE confpedidoitens (a INT, b INT, c INT, d INT, e INT, f INT, g INT)")});
    TestServices services(main, s.rootFolder());
    services.platform.copyError = QStringLiteral("disco cheio");
    DatabaseList list(main);
    AllDatabasesPass(services.context, list).Button1Click();

    EXPECT_EQ(columns(main, QStringLiteral("confpedidoitens")).size(), 7);
    EXPECT_EQ(services.reporter.errors,
              QStringList(3, QStringLiteral(" Houve um erro na cópia das imagens: disco cheio")));
    EXPECT_EQ(services.log.lines().size(), 1 + 3 * 2); // every database still flushed
}

TEST(AllDatabasesPass, ADataFixErrorEndsThePassBeforeAnyCopy)
{
    Server s;
    Connection main(s.mainSettings());
    main.execute({QStringLiteral("DROP TABLE contasreceber")});
    TestServices services(main, s.rootFolder());
    DatabaseList list(main);
    EXPECT_THROW(AllDatabasesPass(services.context, list).Button1Click(), DbError);
    EXPECT_TRUE(services.platform.copies.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(s.rootFolder() + QStringLiteral("/bkp/bkp")));
}

TEST(AllDatabasesPass, CopiesTheRealDataFolderOfEachDatabase)
{
    Server s;
    Connection main(s.mainSettings());
    TestServices services(main, s.rootFolder());
    LinuxPlatform platform(QStringLiteral("/bin/false"));
    JobContext ctx = services.context;
    JobContext real{ctx.db,      ctx.log,      ctx.gauge,    ctx.clock, ctx.yield,
                    ctx.formats, ctx.reporter, ctx.settings, ctx.paths, platform};
    DatabaseList list(main);
    AllDatabasesPass(real, list).Button1Click();
    const QString copy =
        s.rootFolder() + QStringLiteral("/bkp/bkp/") + AllDatabasesPass::copyFolderName(services.clock.now());
    EXPECT_TRUE(QFileInfo(copy + u'/' + s.shop + QStringLiteral("/cadprod.frm")).isFile());
    EXPECT_TRUE(QFileInfo(copy + u'/' + s.other).isDir());
    // information_schema has no folder on disk: reported, and the pass went on.
    ASSERT_EQ(services.reporter.errors.size(), 1);
    EXPECT_TRUE(
        services.reporter.errors[0].startsWith(QStringLiteral(" Houve um erro na cópia das imagens: ")));
}
