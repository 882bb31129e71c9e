// The day the server dies, with the real sentinoractl: the server's accounts
// kept by each backup pass as a script of their own and copied off-site with
// the databases; a new, empty server given back the accounts and the shop by
// one command each, from the off-site copy and again from a copied backup
// folder alone, root's accounts left as that server has them.
#include "CtlRunner.h"
#include "backup/BackupFolder.h"
#include "backup/ServerAccounts.h"
#include "db/Connection.h"
#include "db/ResultSet.h"
#include "verify/ThrowawayServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

namespace {

// Every table's checksum of `database`, by name.
QStringList checksums(Connection& db, const QString& database)
{
    QStringList sums;
    const ResultSet tables =
        db.query({u"SHOW FULL TABLES FROM `%1` WHERE Table_type = 'BASE TABLE'"_s.arg(database)});
    for (int row = 0; row < tables.rowCount(); ++row) {
        const QString table = tables.value(row, 0).toString();
        const ResultSet sum = db.query({u"CHECKSUM TABLE `%1`.`%2`"_s.arg(database, table)});
        sums.append(table + u' ' + sum.value(0, 1).toString());
    }
    sums.sort();
    return sums;
}

// The settings a technician writes on a new machine: its root login, the
// shop's database name, the root folder, and what else `extra` says.
QString newMachineSettings(const QString& path, const ConnectionSettings& server, const QString& database,
                           const QString& root, const QString& extra)
{
    writePrivate(
        path,
        u"[Conexao]\nServidor=localhost\nSocket=%1\nUsuario=root\nSenha=\nSenhasAlternativas=\n"
        "Banco=%2\n[Sistema]\nRaiz=%3\nDesligar=/bin/false\n%4"_s.arg(server.socket, database, root, extra)
            .toUtf8());
    return path;
}

} // namespace

TEST(AccountsCli, ANewServerGetsTheAccountsAndTheShopBackOneCommandEach)
{
    const QString program = ThrowawayServer::find();
    if (program.isEmpty())
        GTEST_SKIP() << "no mariadbd on this machine";
    DumpScene scene(u"contas"_s);
    // The shop's program logs in with an account of its own.
    const QString shop = u"loja_"_s + QUuid::createUuid().toString(QUuid::Id128).left(8);
    scene.root.execute({u"CREATE USER '%1'@'localhost' IDENTIFIED BY 'senha-da-loja'"_s.arg(shop)});
    scene.root.execute(
        {u"GRANT SELECT, INSERT ON `%1`.* TO '%2'@'localhost'"_s.arg(scene.scratch.name(), shop)});
    // The backup's account may read the accounts.
    scene.root.execute({u"GRANT SELECT ON mysql.* TO '%1'@'localhost'"_s.arg(scene.user.name())});
    const QString password = scene.dir.filePath(u"restic-senha"_s);
    writePrivate(password, "senha-do-repositorio\n");
    const QString remote =
        u"[Remoto]\nRepositorio=%1\nSenhaArquivo=%2\n"_s.arg(scene.dir.filePath(u"repositorio"_s), password);
    {
        QFile ini(scene.config);
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write(remote.toUtf8());
    }

    const CtlRun backup = runSentinoractl({u"--config"_s, scene.config, u"backup"_s});
    scene.root.execute({u"DROP USER '%1'@'localhost'"_s.arg(shop)});
    ASSERT_EQ(backup.exitCode, 0) << backup.err.toStdString() << backup.out.toStdString();
    const QList<FolderBackup> kept =
        BackupFolder(scene.scripts, QDateTime::currentDateTime()).of(ServerAccounts::backupName);
    ASSERT_EQ(kept.size(), 1) << backup.out.toStdString();
    ASSERT_TRUE(kept.first().manifest.has_value());
    for (const QString& file : kept.first().files)
        EXPECT_EQ(QFile(file).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions())
            << file.toStdString();
    QFile script(kept.first().script);
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    const QByteArray text = script.readAll();
    EXPECT_TRUE(text.contains(shop.toUtf8()));
    EXPECT_FALSE(text.contains("senha-da-loja")) << "a hash, never the password";
    const CtlRun listed = runSentinoractl({u"--config"_s, scene.config, u"backups"_s});
    EXPECT_TRUE(listed.out.contains(u"mysql (contas e permissões do servidor) (1 backups)"_s))
        << listed.out.toStdString();

    // A new server with the settings' copy: the accounts from the off-site copy.
    ThrowawayServer server(program);
    server.start();
    const ConnectionSettings fresh = server.login();
    const QString config = newMachineSettings(scene.dir.filePath(u"novo.ini"_s), fresh, scene.scratch.name(),
                                              scene.dir.filePath(u"c"_s), remote);
    const CtlRun restored =
        runSentinoractl({u"--config"_s, config, u"--remoto"_s, u"restaurar"_s, u"--contas"_s});
    ASSERT_EQ(restored.exitCode, 0) << restored.err.toStdString() << restored.out.toStdString();
    EXPECT_TRUE(restored.out.contains(u"'%1'@'localhost'"_s.arg(shop))) << restored.out.toStdString();
    EXPECT_TRUE(restored.out.contains(u"Contas root não restauradas"_s)) << restored.out.toStdString();

    ConnectionSettings login = fresh;
    login.user = shop;
    login.password = u"senha-da-loja"_s;
    login.database.clear();
    Connection asShop(login);
    ASSERT_NO_THROW(asShop.connect());
    const ResultSet grants = asShop.query({u"SHOW GRANTS"_s});
    QStringList lines;
    for (int row = 0; row < grants.rowCount(); ++row)
        lines.append(grants.value(row, 0).toString());
    EXPECT_TRUE(lines.join(u'\n').contains(u"GRANT SELECT, INSERT ON `%1`.*"_s.arg(scene.scratch.name())))
        << lines.join(u'\n').toStdString();
    // root of the new server keeps its own (no) password.
    Connection root(fresh);
    EXPECT_NO_THROW(root.connect());

    // Again, from the backup folder: the account is there now and stays as it is.
    const CtlRun twice = runSentinoractl({u"--config"_s, config, u"restaurar"_s, u"--contas"_s});
    EXPECT_EQ(twice.exitCode, 0) << twice.err.toStdString();
    EXPECT_TRUE(twice.out.contains(u"mantidas como estão: "_s)) << twice.out.toStdString();

    // The shop itself, from the off-site copy: what it holds, then one
    // command; every table as it was, and the shop's program works in it.
    const QStringList original = checksums(scene.root, scene.scratch.name());
    const CtlRun held = runSentinoractl({u"--config"_s, config, u"--remoto"_s, u"backups"_s});
    EXPECT_EQ(held.exitCode, 0) << held.err.toStdString();
    EXPECT_TRUE(held.out.contains(scene.scratch.name() + u" ("_s)) << held.out.toStdString();
    const CtlRun shopBack = runSentinoractl({u"--config"_s, config, u"--remoto"_s, u"restaurar"_s,
                                             scene.scratch.name(), u"--como"_s, scene.scratch.name()});
    ASSERT_EQ(shopBack.exitCode, 0) << shopBack.err.toStdString() << shopBack.out.toStdString();
    EXPECT_EQ(checksums(root, scene.scratch.name()), original);
    login.database = scene.scratch.name();
    Connection shopProgram(login);
    EXPECT_NO_THROW(shopProgram.query({u"SELECT COUNT(*) FROM grande"_s}));

    // The same from a copy of the backup folder, without any repository, on
    // another new server: the accounts, then the shop.
    const QString copied = scene.dir.filePath(u"copia/bkp/bkp"_s);
    ASSERT_TRUE(QDir().mkpath(copied));
    for (const QString& name : QDir(scene.scripts).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(QDir(scene.scripts).filePath(name), QDir(copied).filePath(name)));
    ThrowawayServer second(program);
    second.start();
    const QString folderOnly = newMachineSettings(scene.dir.filePath(u"pasta.ini"_s), second.login(),
                                                  scene.scratch.name(), scene.dir.filePath(u"copia"_s), {});
    const CtlRun accounts = runSentinoractl({u"--config"_s, folderOnly, u"restaurar"_s, u"--contas"_s});
    ASSERT_EQ(accounts.exitCode, 0) << accounts.err.toStdString() << accounts.out.toStdString();
    const CtlRun fromFolder = runSentinoractl(
        {u"--config"_s, folderOnly, u"restaurar"_s, scene.scratch.name(), u"--como"_s, scene.scratch.name()});
    ASSERT_EQ(fromFolder.exitCode, 0) << fromFolder.err.toStdString() << fromFolder.out.toStdString();
    Connection secondRoot(second.login());
    EXPECT_EQ(checksums(secondRoot, scene.scratch.name()), original);
    ConnectionSettings secondShop = second.login();
    secondShop.user = shop;
    secondShop.password = u"senha-da-loja"_s;
    secondShop.database = scene.scratch.name();
    Connection shopOnSecond(secondShop);
    EXPECT_NO_THROW(shopOnSecond.query({u"SELECT COUNT(*) FROM grande"_s}));
}
