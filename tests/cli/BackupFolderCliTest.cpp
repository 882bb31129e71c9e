// The real sentinoractl on a database whose name holds a '-', with bkp.txt
// moving the backups to another root: the dump keeps the name as it is, the
// retention cleans that folder (last round's names included), and the
// verification, the age check and `estado` find the backup there.
#include "CtlRunner.h"
#include "backup/BackupFileName.h"
#include "backup/BackupManifest.h"
#include "core/Errors.h"
#include "helpers/TestServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <utime.h>

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

namespace {

// A shop database named `name`, dropped at the end.
struct DashedShop
{
    explicit DashedShop(QString n) : name(std::move(n))
    {
        root.execute({u"CREATE DATABASE `%1`"_s.arg(name)});
        ConnectionSettings settings = serverSettings();
        settings.database = name;
        Connection shop(settings);
        runSqlFile(shop, fixturePath(u"shop_schema.sql"_s));
        shop.execute({u"CREATE TABLE caixa (n INT PRIMARY KEY)"_s});
        shop.execute({u"INSERT INTO caixa VALUES (1), (2), (3)"_s});
    }
    ~DashedShop()
    {
        try {
            root.execute({u"DROP DATABASE IF EXISTS `%1`"_s.arg(name)});
        } catch (const Error&) {
        }
    }
    const QString name;
    Connection root{serverSettings()};
};

void writeAged(const QString& path, int days)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("x");
    file.close();
    const time_t when = QDateTime::currentDateTime().addDays(-days).toSecsSinceEpoch();
    const utimbuf times{when, when};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

} // namespace

TEST(BackupFolderCli, ADashedNameIsKeptCleanedFoundAndVerifiedWhereBkpTxtSendsTheBackups)
{
    DashedShop shop(uniqueDatabaseName(u"loja"_s) + u"-2"_s);
    TestUser user(u"senha"_s, QString(shop.name).replace(u'_', u"\\_"_s));
    // The agent's account (root on a shop's server) may flush and lock the
    // MyISAM mail queue for a consistent copy; without it the backup is
    // marked not consistent and `estado` warns.
    Connection(serverSettings()).execute({u"GRANT RELOAD ON *.* TO '%1'@'localhost'"_s.arg(user.name())});
    QTemporaryDir dir(qEnvironmentVariable("SENTINORA_TEST_TMP", QDir::tempPath()) + u"/names-XXXXXX"_s);
    const QString config = writeCtlConfig(dir.path(), user.settings(u"senha"_s, shop.name));
    {
        QFile ini(config);
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write(u"[QtdeDiasBKP]\nDiasBKP=5\n[Verificacao]\nBancos=%1\n"_s.arg(shop.name).toUtf8());
    }
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"c/bkp"_s)));
    {
        QFile bkp(dir.filePath(u"c/bkp/bkp.txt"_s));
        ASSERT_TRUE(bkp.open(QIODevice::WriteOnly));
        bkp.write((dir.filePath(u"copias"_s) + u"/\r\n"_s).toUtf8());
    }
    const QString folder = dir.filePath(u"copias/bkp/bkp/"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    // Backups of last round, under the name that escaped the '-': a recent
    // script that `estado` must count, then an old one for the retention.
    const QString legacy = QString(shop.name).replace(u"-"_s, u"@002d"_s);
    const QString recent =
        folder + legacy + u'_' + backupStamp(QDateTime::currentDateTime().addSecs(-7200)) + u"_backup.sql"_s;
    {
        QFile script(recent);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("CREATE TABLE t (a int);\n-- Dump completed on 2025-01-01\n");
    }
    // With its manifest, as every backup restaurar accepts.
    acceptScript(shop.name, recent, QDateTime::currentDateTime().addSecs(-7200),
                 QDateTime::currentDateTime().addSecs(-7200), true);
    const auto estado = [&config] {
        const CtlRun run = runSentinoractl({u"--config"_s, config, u"estado"_s, u"--json"_s});
        const QJsonArray databases =
            QJsonDocument::fromJson(run.out.toUtf8()).object().value(u"databases"_s).toArray();
        EXPECT_EQ(databases.size(), 1) << run.out.toStdString();
        return std::pair{databases.isEmpty() ? QJsonObject() : databases.first().toObject(), run.out};
    };
    const auto [before, beforeText] = estado();
    EXPECT_EQ(before.value(u"name"_s).toString(), shop.name);
    EXPECT_EQ(before.value(u"status"_s).toInt(), 0) << beforeText.toStdString();
    EXPECT_EQ(before.value(u"script"_s).toObject().value(u"path"_s).toString(), recent);
    const QString old = legacy + u"_01012024_000000_backup"_s;
    for (const QString& extension : {u".sql"_s, u".7z"_s, u".manifest.json"_s})
        writeAged(folder + old + extension, 20);

    const CtlRun backup = runSentinoractl({u"--config"_s, config, u"backup"_s});
    ASSERT_EQ(backup.exitCode, 0) << backup.out.toStdString() << backup.err.toStdString();
    EXPECT_TRUE(backup.out.contains(u"Arquivos antigos apagados: "_s)) << backup.out.toStdString();
    // The old backup is gone; today's carries the name as it is.
    QStringList extensions;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        if (folder + name == recent || folder + name == BackupManifest::pathFor(recent))
            continue;
        const std::optional<BackupFileName> parsed = BackupFileName::parse(name);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->databasePart, shop.name);
        extensions.append(parsed->extension);
    }
    extensions.sort();
    EXPECT_EQ(extensions, (QStringList{u"7z"_s, u"manifest.json"_s, u"sql"_s}));

    const CtlRun verify = runSentinoractl({u"--config"_s, config, u"verificar"_s});
    EXPECT_EQ(verify.exitCode, 0) << verify.out.toStdString() << verify.err.toStdString();
    EXPECT_TRUE(verify.out.contains(u": restaurável ("_s + folder + shop.name + u'_'))
        << verify.out.toStdString();

    const CtlRun age = runSentinoractl({u"--config"_s, config, u"idade"_s});
    EXPECT_EQ(age.exitCode, 0) << age.out.toStdString() << age.err.toStdString();

    const auto [after, afterText] = estado();
    EXPECT_EQ(after.value(u"status"_s).toInt(), 0) << afterText.toStdString();
    EXPECT_LT(after.value(u"newestGoodAgeSeconds"_s).toInteger(), 600) << afterText.toStdString();
    EXPECT_TRUE(
        after.value(u"script"_s).toObject().value(u"path"_s).toString().startsWith(folder + shop.name + u'_'))
        << afterText.toStdString();
}
