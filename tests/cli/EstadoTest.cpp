// sentinoractl estado, run as a monitoring system would, against the private
// server (through an account that sees only the test's database) and a root
// of the test's own with backup files of chosen ages.
#include "CtlRunner.h"
#include "backup/BackupManifest.h"
#include "core/StateSection.h"
#include "db/MainConnection.h"
#include "helpers/TestServer.h"
#include "offsite/OffsiteCopy.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace sentinora;
using namespace sentinora::test;

namespace {

// Puts the estado command in front of the given arguments and runs the built program with the
// test's own environment.
CtlRun estado(const QStringList& arguments)
{
    return runSentinoractl(QStringList{QStringLiteral("estado")} + arguments);
}

// Creates the parent folders first, so a file inside a root's bkp/bkp can be written before that
// root exists. A failed open fails the test and writes nothing.
void write(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

// A shop seen through an account of its own, and one root per case.
struct Installation
{
    // The password is kept as a constant so that every case can check that it never appears in the
    // output.
    static constexpr const char* password = "senha-estado";
    ScratchDatabase db{ScratchDatabase::Schema::Shop};
    // In MySQL database-level grants, _ matches any one character. The backslash makes each
    // underscore match literally, so the account sees only this database.
    TestUser user{QString::fromLatin1(password), QString(db.name()).replace(u'_', QStringLiteral("\\_"))};
    QTemporaryDir dir;

    Installation()
    {
        // The shop schema gets the cademail queue table and its user column, which the mail cases
        // fill.
        db.admin().execute(mailQueueCreateStatement());
        db.admin().execute(mailQueueUserColumnStatement());
    }

    // Each case gets its own root under dir, named after the case, so the backups and state file
    // of one case do not change the verdict of another.
    QString root(const QString& name) const { return dir.filePath(name); }

    QString config(const QString& root, const QString& socket = {}) const
    {
        const ConnectionSettings c = user.settings(QString::fromLatin1(password), db.name());
        // The settings file is root plus .ini, outside the root itself. socket overrides the
        // account's own socket, which lets a case point at a path where no server listens.
        // HorasBKP=6 gives the 6 h period that the thresholds are derived from.
        const QString path = root + QStringLiteral(".ini");
        write(path,
              QStringLiteral("[QtdeHorasBKP]\nHorasBKP=6\n[Conexao]\nServidor=localhost\nSocket=%1\n"
                             "Usuario=%2\nSenha=%3\nSenhasAlternativas=\nBanco=%4\n[Sistema]\nRaiz=%5\n")
                  .arg(socket.isEmpty() ? c.socket : socket, c.user, c.password, c.database, root)
                  .toUtf8());
        return path;
    }

    // A complete script of the database, dumped `hoursAgo`, with its
    // manifest unless `manifest` is false; its base name.
    QString backup(const QString& root, double hoursAgo, bool manifest = true) const
    {
        // hoursAgo is turned into seconds and truncated. A negative value stamps the file in the
        // future: -24 × 400 hours puts it 400 days ahead.
        const QDateTime when = QDateTime::currentDateTime().addSecs(-qint64(hoursAgo * 3600));
        // The dump time is written into the file name as ddMMyyyy_HHmmss, between the database
        // name and _backup. The file's age is judged from that name, not from the file's own
        // times.
        const QString base = root + QStringLiteral("/bkp/bkp/") + db.name() + u'_' +
                             when.toString(QStringLiteral("ddMMyyyy_HHmmss")) + QStringLiteral("_backup");
        const QString script = base + QStringLiteral(".sql");
        // The content is the same for every script, and its last line is the dump-completed marker
        // that the JSON test expects to be reported as complete.
        write(script, "CREATE TABLE t (a int);\n-- Dump completed on 2024-03-01\n");
        if (manifest) {
            // Size, SHA-256 and table list are read back from the script just written, so the
            // manifest matches the file. dumpStart and dumpEnd are both set to the stamped time.
            const ScriptReading reading = readScript(script);
            BackupManifest m;
            m.database = db.name();
            m.dumpStart = when;
            m.dumpEnd = when;
            m.script = QFileInfo(script).fileName();
            m.size = reading.size;
            m.sha256 = reading.sha256;
            m.tables = reading.content.tables();
            m.write(BackupManifest::pathFor(script));
        }
        // The base has no extension, so callers can add .sql for the script or .7z for an archive
        // beside it.
        return base;
    }
};

} // namespace

TEST(Estado, ExitStatusFollowsTheMonitoringConvention)
{
    Installation shop;
    // The test is skipped when free space × 100 is below total × 24.45, that is, when more than
    // 75.55 percent of the disk is used.
    if (QStorageInfo(shop.dir.path()).bytesAvailable() * 100 <
        QStorageInfo(shop.dir.path()).bytesTotal() * (100 - 75.55))
        GTEST_SKIP() << "this machine's disk is above the alert threshold: every answer would be critical";

    const QDateTime now = QDateTime::currentDateTime();
    // The last run failed ten minutes ago, and the job has been failing for 25 hours with five
    // failures in a row. That is over a day, and the case expects critical.
    const QString failingJob =
        QStringLiteral(R"({"jobs": {"backup": {"start": "%1", "end": "%1", "outcome": "failed",
                       "message": "sem mariadb-dump", "failingSince": "%2", "consecutiveFailures": 5}}})")
            .arg(now.addSecs(-600).toString(Qt::ISODate), now.addSecs(-25 * 3600).toString(Qt::ISODate));
    // The agent first saw the database `hoursAgo`.
    const auto watched = [&](int hoursAgo) {
        // vistoDesde maps the database name to the time the agent first saw it. With no backup, 25
        // h of watching is expected to give a warning and 27 h a critical.
        return QStringLiteral(R"({"vistoDesde": {"%1": "%2"}})")
            .arg(shop.db.name(), now.addSecs(-hoursAgo * 3600).toString(Qt::ISODate));
    };
    // The latest verification, five minutes ago, found the backup not restorable, so a fresh
    // backup is still expected to give critical.
    const QString failedCheck =
        QStringLiteral(R"({"verificacao": {"%1": {"hora": "%2", "resultado": "não restaurável",
                       "motivos": ["tabela t ausente"]}}})")
            .arg(shop.db.name(), now.addSecs(-300).toString(Qt::ISODate));
    // Each row sets up one situation and gives the exit code and output phrase it expects. With a
    // 6 h period, 7 h gives warning (1) and 27 h, past the 26 h limit, gives critical (2). For
    // archive, "pack" packs the real script with 7zz, and any other bytes are written as a broken
    // .7z.
    const struct
    {
        const char* name;
        double hoursAgo; // < 0: no backup at all
        QByteArray archive;
        int mailHoursAgo; // 0: no pending mail
        QString stateFile;
        int exitCode;
        QString says;
        int futureDays = 0; // > 0: also a backup stamped that many days ahead
        bool manifest = true;
    } cases[] = {
        {"fresh", 1, {}, 0, {}, 0, QStringLiteral("SENTINORA OK")},
        {"fresh-with-good-archive", 1, "pack", 0, {}, 0, QStringLiteral("testado ok")},
        {"past-one-period", 7, {}, 0, {}, 1, QStringLiteral("SENTINORA WARNING")},
        {"past-two-periods-and-a-day", 27, {}, 0, {}, 2, QStringLiteral("SENTINORA CRITICAL")},
        // Not yet backed up: a warning until the agent watched it longer than the limit.
        {"never-fresh-installation", -1, {}, 0, {}, 1, QStringLiteral("ainda sem backup")},
        {"never-watched-for-a-day", -1, {}, 0, watched(25), 1, QStringLiteral("ainda sem backup")},
        {"never-watched-past-the-limit", -1, {}, 0, watched(27), 2, QStringLiteral("nenhum backup bom")},
        {"latest-verification-failed",
         1,
         {},
         0,
         failedCheck,
         2,
         QStringLiteral("backup não restaurável na verificação de ")},
        {"corrupt-archive", 1, "not an archive", 0, {}, 2, QStringLiteral("arquivo compactado com defeito")},
        {"old-mail", 1, {}, 2, {}, 1, QStringLiteral("e-mail(s) pendente(s)")},
        {"job-failing-since-yesterday", 1, {}, 0, failingJob, 2, QStringLiteral("tarefa backup falhando")},
        // Made while the clock ran ahead: named, and the backup of 30 h ago decides.
        {"backup-from-the-future", 30, {}, 0, {}, 2, QStringLiteral("backup com data futura"), 400},
        // restaurar refuses a backup without its manifest: never "testado ok" here.
        {"packed-without-manifest",
         1,
         "pack",
         0,
         {},
         1,
         QStringLiteral("backup bom mais recente sem manifesto: restaurar não o aceita"),
         0,
         false},
    };
    // Every case starts from an empty root of its own, named after the case so SCOPED_TRACE and
    // the folder agree.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const QString root = shop.root(QString::fromLatin1(k.name));
        QDir().mkpath(root + QStringLiteral("/bkp/bkp"));
        if (k.hoursAgo >= 0) {
            const QString base = shop.backup(root, k.hoursAgo, k.manifest);
            if (k.archive == "pack") {
                // -bso0 silences 7zz's standard output. The archive is named base.7z and holds the
                // matching .sql.
                QProcess::execute(QStringLiteral("7zz"),
                                  {QStringLiteral("a"), QStringLiteral("-bso0"), base + QStringLiteral(".7z"),
                                   base + QStringLiteral(".sql")});
            } else if (!k.archive.isEmpty()) {
                write(base + QStringLiteral(".7z"), k.archive);
            }
        }
        // -24 × futureDays hours ago lies futureDays days ahead. The case also has its 30 h old
        // backup, which is expected to decide the verdict.
        if (k.futureDays > 0)
            shop.backup(root, -24.0 * k.futureDays);
        if (!k.stateFile.isEmpty())
            write(root + QStringLiteral("/estado.json"), k.stateFile.toUtf8());
        // All cases share the database, so cademail is emptied before each one. A pending message
        // is stamped mailHoursAgo hours back with Enviado 'N'.
        shop.db.admin().execute({QStringLiteral("delete from cademail")});
        if (k.mailHoursAgo > 0)
            shop.db.admin().execute(
                {QStringLiteral("insert into cademail (DataHora, Mensagem, Enviado)"),
                 QStringLiteral(" values (now() - interval :h hour, :m, 'N')")},
                {{QStringLiteral("h"), k.mailHoursAgo}, {QStringLiteral("m"), QString(60, u'x')}});

        // Copied off-site a minute ago: the local findings alone decide.
        const QString config = shop.config(root);
        // Appending a [Remoto] repository and an off-site state entry one minute old makes the
        // off-site copy current, so only the local findings can change the exit code.
        QFile ini(config);
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write("[Remoto]\nRepositorio=/srv/copias\n");
        ini.close();
        updateStateSection(
            root + QStringLiteral("/estado.json"), OffsiteCopy::stateSection, [&](QJsonObject& section) {
                section.insert(
                    QStringLiteral("bancos"),
                    QJsonObject{{shop.db.name(), QJsonObject{{QStringLiteral("hora"),
                                                              now.addSecs(-60).toString(Qt::ISODate)}}}});
            });
        const CtlRun run = estado({QStringLiteral("--config"), config});
        EXPECT_EQ(run.exitCode, k.exitCode) << run.out.toStdString() << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(k.says)) << run.out.toStdString();
        // Whatever the verdict, the database is expected to be named in the output.
        EXPECT_TRUE(run.out.contains(shop.db.name())) << run.out.toStdString();
        if (k.futureDays > 0) {
            // In the database's own line of the table too.
            const QStringList lines = run.out.split(u'\n');
            // Exactly one line must start with the database name and end in CRITICAL, so the
            // future stamp is also shown in that database's own row.
            EXPECT_EQ(
                lines
                    .filter(QRegularExpression(QStringLiteral("^") + shop.db.name() +
                                               QStringLiteral(" .*backup com data futura de .*CRITICAL$")))
                    .size(),
                1)
                << run.out.toStdString();
        }
        // The password from the settings must never be echoed, in any case.
        EXPECT_FALSE(run.out.contains(QString::fromLatin1(Installation::password)));
        if (!k.manifest) {
            EXPECT_FALSE(run.out.contains(QStringLiteral("testado ok"))) << run.out.toStdString();
        }
    }

    // Settings that cannot be read, or a server that does not answer: unknown.
    const CtlRun noSettings =
        estado({QStringLiteral("--config"), shop.dir.filePath(QStringLiteral("nada.ini"))});
    // A settings file that does not exist gives exit 3, and the output names the file.
    EXPECT_EQ(noSettings.exitCode, 3) << noSettings.out.toStdString();
    EXPECT_TRUE(noSettings.out.startsWith(QStringLiteral("SENTINORA UNKNOWN")))
        << noSettings.out.toStdString();
    EXPECT_TRUE(noSettings.out.contains(QStringLiteral("nada.ini")));
    // The fresh case's root, which still holds a recent backup, is reused. Its settings point at a
    // socket path where nothing listens.
    const QString root = shop.root(QStringLiteral("fresh"));
    const CtlRun noServer =
        estado({QStringLiteral("--config"), shop.config(root, shop.dir.filePath(QStringLiteral("no.sock")))});
    EXPECT_EQ(noServer.exitCode, 3) << noServer.out.toStdString();
    // The expected phrase for a server that could not be read, followed by the socket that was
    // tried.
    EXPECT_TRUE(noServer.out.contains(QStringLiteral("servidor ilegível"))) << noServer.out.toStdString();
    // The server's own answer, and where it was looked for.
    EXPECT_TRUE(
        noServer.out.contains(QStringLiteral("(socket ") + shop.dir.filePath(QStringLiteral("no.sock"))))
        << noServer.out.toStdString();
}

// A monitoring account that may not look into the backup folder learns
// which folder it could not read, and that the answer is unknown.
TEST(Estado, AnUnreadableBackupFolderIsUnknownAndNamed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run sentinoractl as another account";
    // setuid/setgid in the child need a numeric id, and 65534 is the nobody account.
    constexpr uid_t nobody = 65534;
    QTemporaryDir top(QStringLiteral("/tmp/sentinora-estado-XXXXXX"));
    ASSERT_TRUE(top.isValid());
    const QString root = top.filePath(QStringLiteral("c"));
    const QString folder = root + QStringLiteral("/bkp/bkp");
    const QString tmp = top.filePath(QStringLiteral("t"));
    ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(tmp));
    // open is mode 0755. top, root and bkp get it so nobody can reach bkp/bkp, while folder stays
    // at 0700 and cannot be listed.
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    for (const QString& path : {top.path(), root, root + QStringLiteral("/bkp")})
        ASSERT_TRUE(QFile::setPermissions(path, open));
    // tmp is also writable by others because it becomes the child's TMPDIR, and the child runs as
    // nobody.
    ASSERT_TRUE(QFile::setPermissions(tmp, open | QFile::WriteOther));
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString config = top.filePath(QStringLiteral("sentinora.ini"));
    // Nothing listens on no.sock, so the server part of the answer fails on its own. This leaves
    // the folder's permission as the finding under test.
    write(config, QStringLiteral("[Conexao]\nServidor=localhost\nSocket=%1\nUsuario=root\nSenha=\n"
                                 "[Sistema]\nRaiz=%2\n")
                      .arg(top.filePath(QStringLiteral("no.sock")), root)
                      .toUtf8());
    // The settings are readable by others, so nobody can read them and get as far as the backup
    // folder.
    ASSERT_TRUE(QFile::setPermissions(config, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));

    QProcess ctl;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("TMPDIR"), tmp);
    ctl.setProcessEnvironment(env);
    // The modifier runs in the child before exec. setgid must come first, because once setuid has
    // dropped root the group can no longer be changed. If either fails, the child exits with 99,
    // which the exit-code check then shows.
    ctl.setChildProcessModifier([] {
        if (setgid(nobody) != 0 || setuid(nobody) != 0)
            _exit(99);
    });
    ctl.start(QStringLiteral(SENTINORA_BINARY_DIR "/src/cli/sentinoractl"),
              {QStringLiteral("--config"), config, QStringLiteral("estado")});
    ASSERT_TRUE(ctl.waitForFinished(60000));
    const QString out = QString::fromUtf8(ctl.readAllStandardOutput());
    EXPECT_EQ(ctl.exitCode(), 3) << out.toStdString() << ctl.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("pasta de backups ilegível para esta conta: ") + folder))
        << out.toStdString();
    // An unreadable folder must not be taken as an empty one, which would give a "nenhum backup
    // bom" verdict.
    EXPECT_FALSE(out.contains(QStringLiteral("nenhum backup bom"))) << out.toStdString();
}

TEST(Estado, JsonCarriesTheSameFigures)
{
    Installation shop;
    const QString root = shop.root(QStringLiteral("json"));
    // A backup 7 h old is past the 6 h warning threshold, so both runs should end with the same
    // nonzero code.
    const QString base = shop.backup(root, 7);
    const CtlRun table = estado({QStringLiteral("--config"), shop.config(root)});
    const CtlRun json = estado({QStringLiteral("--config"), shop.config(root), QStringLiteral("--json")});
    EXPECT_EQ(json.exitCode, table.exitCode);

    QJsonParseError error;
    const QJsonObject status = QJsonDocument::fromJson(json.out.toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out.toStdString();
    // The JSON status field carries the same number as the exit code.
    EXPECT_EQ(status.value(QStringLiteral("status")).toInt(), json.exitCode);
    EXPECT_EQ(status.value(QStringLiteral("thresholds"))
                  .toObject()
                  .value(QStringLiteral("backupWarningSeconds"))
                  .toInt(),
              6 * 3600);
    // 2 × 6 h = 12 h is below 26 h, so the expected value is 26 × 3600 = 93600 s.
    EXPECT_EQ(status.value(QStringLiteral("thresholds"))
                  .toObject()
                  .value(QStringLiteral("backupCriticalSeconds"))
                  .toInt(),
              26 * 3600); // two periods of 6 h, but never less than the alarm's 26 h
    const QJsonArray databases = status.value(QStringLiteral("databases")).toArray();
    ASSERT_EQ(databases.size(), 1) << json.out.toStdString();
    const QJsonObject db = databases.first().toObject();
    EXPECT_EQ(db.value(QStringLiteral("name")).toString(), shop.db.name());
    const QJsonObject script = db.value(QStringLiteral("script")).toObject();
    EXPECT_EQ(script.value(QStringLiteral("path")).toString(), base + QStringLiteral(".sql"));
    EXPECT_EQ(script.value(QStringLiteral("size")).toInteger(),
              QFileInfo(base + QStringLiteral(".sql")).size());
    EXPECT_TRUE(script.value(QStringLiteral("complete")).toBool());
    const qint64 age = db.value(QStringLiteral("newestGoodAgeSeconds")).toInteger();
    // The name's stamp is truncated to the second, and the program takes some time to run, so 120
    // s of slack is allowed around 7 × 3600 s.
    EXPECT_NEAR(double(age), 7 * 3600.0, 120.0);
    // The table shows the same script time.
    const QString time = QDateTime::fromString(script.value(QStringLiteral("time")).toString(), Qt::ISODate)
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The ISO time from the JSON, formatted yyyy-MM-dd HH:mm:ss, has to appear in the table.
    EXPECT_TRUE(table.out.contains(time)) << table.out.toStdString();
    EXPECT_EQ(status.value(QStringLiteral("mailQueue")).toObject().value(QStringLiteral("pending")).toInt(),
              0);
    // Disk figures are expected even when everything else is fine, so a total of 0 would mean they
    // are missing.
    EXPECT_GT(status.value(QStringLiteral("disk")).toObject().value(QStringLiteral("totalBytes")).toInteger(),
              0);
}

// Every column starts at the same place in every row, however long a
// database's name: the columns are as wide as their longest cell.
TEST(Estado, ColumnsFitTheLongestDatabaseName)
{
    QTemporaryDir dir;
    ConnectionSettings offline; // the backups on disk are shown all the same
    offline.socket = dir.filePath(QStringLiteral("no-server.sock"));
    // writeCtlConfig puts Raiz at dir/c, so the scripts written under c/bkp/bkp are the ones
    // shown.
    const QString config = writeCtlConfig(dir.path(), offline);
    const QString longName = QStringLiteral("loja_matriz_com_um_nome_bem_mais_comprido_que_a_coluna_de_16");
    const QDateTime when = QDateTime::currentDateTime().addSecs(-3600);
    const QString time = when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Both scripts carry the same hour-old stamp, so the same time string must appear in both
    // rows.
    for (const QString& name : {QStringLiteral("loja"), longName})
        write(dir.filePath(QStringLiteral("c/bkp/bkp/") + name + u'_' +
                           when.toString(QStringLiteral("ddMMyyyy_HHmmss")) + QStringLiteral("_backup.sql")),
              "CREATE TABLE t (a int);\n-- Dump completed on 2024-03-01\n");

    const CtlRun run = estado({QStringLiteral("--config"), config});
    const QStringList lines = run.out.split(u'\n');
    // The table's header is the line that starts with "BANCO ". The rows follow it up to the first
    // empty line.
    const auto header = std::find_if(lines.begin(), lines.end(),
                                     [](const QString& l) { return l.startsWith(QStringLiteral("BANCO ")); });
    ASSERT_NE(header, lines.end()) << run.out.toStdString();
    const qsizetype scriptColumn = header->indexOf(QStringLiteral("ÚLTIMO SCRIPT"));
    const qsizetype levelColumn = header->indexOf(QStringLiteral("SITUAÇÃO"));
    int rows = 0;
    for (auto line = header + 1; line != lines.end() && !line->isEmpty(); ++line, ++rows) {
        SCOPED_TRACE(line->toStdString());
        EXPECT_TRUE(line->startsWith(QStringLiteral("loja ")) || line->startsWith(longName + u' '));
        // The time has to start exactly where the header's script column starts, in the short row
        // and in the long row alike.
        EXPECT_EQ(line->indexOf(time), scriptColumn);
        // A space just before the level column keeps the previous cell from running into it.
        // Everything after the column must be exactly one level word, with nothing trailing.
        EXPECT_EQ(line->at(levelColumn - 1), u' ');
        EXPECT_TRUE(QStringList({QStringLiteral("OK"), QStringLiteral("WARNING"), QStringLiteral("CRITICAL"),
                                 QStringLiteral("UNKNOWN")})
                        .contains(line->mid(levelColumn)));
    }
    // Both databases, and only they, must have a row.
    EXPECT_EQ(rows, 2) << run.out.toStdString();
}
