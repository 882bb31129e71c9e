// Every job of sentinoractl, run as the real binary on a server of its own
// that looks like a shop's: the system schemas a Debian MariaDB has, and a
// shop database with only the tables and columns the shop's programs create.
#include "CtlRunner.h"
#include "helpers/PrivateServer.h"
#include "helpers/ShopBuilder.h"
#include "helpers/SmtpPeer.h"
#include "helpers/TestServer.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

TEST(ShopSchemaJobs, EveryJobEndsWellOnTheShopsOwnTables)
{
    PrivateServer server;
    {
        Connection admin(server.settings());
        admin.execute({u"CREATE DATABASE loja"_s});
    }
    Connection db(server.settings(u"loja"_s));
    runSqlFile(db, fixturePath(u"shop_schema.sql"_s));
    ShopBuilder shop(db);
    const QDate today = QDate::currentDate();
    shop.company(1, u"12.345.678/0001-00"_s,
                 {{u"email"_s, u"loja@exemplo.com.br"_s}, {u"fantasia"_s, u"Loja Teste"_s}});
    shop.supplier(1);
    shop.customer(1);
    shop.product(1, {.qtestoque = 3, .quota = 3});
    shop.product(2);
    // Counted 10 in an applied inventory, on two lines of it; nothing moved since.
    shop.quotaInventory(today.addDays(-3), true, {{1, 4, QTime(9, 0)}, {1, 6, QTime(9, 5)}});
    shop.stockInventory(today.addDays(-3), QTime(9, 0), {{1, 10, {{1, 10}}}});
    shop.purchase({.date = today.addDays(-1), .time = QTime(10, 0), .items = {{2, 5}}, .tipo = u"1AB"_s});
    shop.branchStock(1, 1, 0);
    shop.insert(u"contasreceber"_s, {{u"codbanco"_s, QVariant()}});
    shop.insert(u"cadparametos"_s, {{u"UltBackup"_s, QVariant()}});

    SmtpPeer peer;
    const MailSettings m = peer.mailSettings();
    QTemporaryDir dir(qEnvironmentVariable("SENTINORA_TEST_TMP", QDir::tempPath()) + u"/shop-jobs-XXXXXX"_s);
    ASSERT_TRUE(dir.isValid());
    const ConnectionSettings c = server.settings(u"loja"_s);
    const QString config = dir.filePath(u"sentinora.ini"_s);
    {
        QFile ini(config);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        ini.write(u"[Conexao]\nServidor=localhost\nSocket=%1\nUsuario=root\nSenha=\nSenhasAlternativas=\n"
                  u"Banco=loja\n[Email]\nServidor=%2\nPorta=%3\nUsuario=%4\nSenha=%5\nRemetente=%6\n"
                  u"Suporte=%7\nCopia=%8\nSeguranca=tentar\n[Sistema]\nRaiz=%9\nDesligar=/bin/false\n"_s
                      .arg(c.socket, m.server, m.port, m.user, m.password, m.from, m.support, m.copy,
                           dir.filePath(u"c"_s))
                      .toUtf8());
    }

    // In the order a day brings them; the backup comes before what reads it.
    const QStringList jobs{u"corrige-campos"_s, u"estoque"_s,      u"estatisticas"_s,
                           u"filiais"_s,        u"todos-bancos"_s, u"backup"_s,
                           u"verificar"_s,      u"idade"_s,        u"email"_s};
    for (const QString& job : jobs) {
        const CtlRun run = runSentinoractl({u"--config"_s, config, job});
        EXPECT_EQ(run.exitCode, 0) << job.toStdString() << "\n"
                                   << run.out.toStdString() << run.err.toStdString();
    }
    // estado also weighs the disk of the root: above the alert threshold it is critical whatever else.
    const QStorageInfo disk(dir.path());
    const bool diskFull = disk.bytesAvailable() * 100 < disk.bytesTotal() * (100 - 75.55);
    const CtlRun estado = runSentinoractl({u"--config"_s, config, u"estado"_s});
    EXPECT_EQ(estado.exitCode, diskFull ? 2 : 1) << estado.out.toStdString() << estado.err.toStdString();
    // No off-site repository here: that warning, and nothing else.
    if (!diskFull) {
        EXPECT_TRUE(estado.out.startsWith(u"SENTINORA WARNING - sem cópia externa\n"_s))
            << estado.out.toStdString();
    }

    EXPECT_EQ(shop.quota(1).toDouble(), 10) << "the count of an applied inventory is the product's quota";
    EXPECT_EQ(shop.quota(2).toDouble(), 5);
    EXPECT_EQ(shop.stock(1).toDouble(), 10);
    EXPECT_EQ(shop.branchRows(1, 1).value(0).toDouble(), 10);
    EXPECT_EQ(shop.scalar(u"select concat(codbanco, codcaixa, codconta) from contasreceber"_s).toString(),
              u"111"_s);
    // A fresh installation with fresh backups has nothing to alarm about.
    EXPECT_EQ(peer.delivered().size(), 0);
}
