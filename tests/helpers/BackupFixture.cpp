/*
 * Helpers for the backup tests. BackupServer creates databases under a random prefix, holds an
 * account limited to them with one cached connection per database, and drops everything it created
 * when destroyed. BackupRig puts the job services, fakes and state around a main connection in a
 * temporary folder. The free functions restore a script with the mariadb client, reduce a database
 * to comparable lines, read a 7-Zip archive's content, set modification times, read and write
 * files, and fill a shop database with data a dump has to carry.
 */
#include "helpers/BackupFixture.h"

#include "backup/BackupFileName.h"
#include "backup/ClientOptionFile.h"
#include "core/Errors.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace sentinora::test {
namespace {

QString newPrefix()
{
    // "bk" plus ten characters from a fresh UUID: a prefix that is new on each run.
    return QStringLiteral("bk") + QUuid::createUuid().toString(QUuid::Id128).left(10);
}

// Renders a value for comparison lines: NULL as the text NULL, byte arrays as 0x followed by hex
// so binary data compares readably, and anything else through toString.
QString describe(const QVariant& value)
{
    if (value.isNull())
        return QStringLiteral("NULL");
    if (value.typeId() == QMetaType::QByteArray)
        return QStringLiteral("0x") + QString::fromLatin1(value.toByteArray().toHex());
    return value.toString();
}

} // namespace

QString testTempTemplate()
{
    const char* tmp = std::getenv("SENTINORA_TEST_TMP");
    // A set, non-empty SENTINORA_TEST_TMP wins; otherwise the system temporary path is used.
    // QTemporaryDir replaces the trailing XXXXXX with unique characters.
    const QString base = tmp && *tmp ? QString::fromLocal8Bit(tmp) : QDir::tempPath();
    return base + QStringLiteral("/backup-XXXXXX");
}

// This relies on m_prefix being declared before m_user, since the account's grant pattern is built
// from the prefix.
BackupServer::BackupServer()
    : m_prefix(newPrefix()), m_user(password, m_prefix + QStringLiteral("\\_%")), m_root(serverSettings())
{
}

BackupServer::~BackupServer()
{
    // The account's cached connections are destroyed before root drops the databases.
    m_connections.clear();
    for (const QString& name : std::as_const(m_created)) {
        // Each drop is caught on its own, so one failure neither skips the rest nor lets the
        // destructor throw.
        try {
            // The name is quoted with backticks, and each backtick inside it is doubled.
            m_root.execute({QStringLiteral("DROP DATABASE IF EXISTS `") +
                            QString(name).replace(u'`', QStringLiteral("``")) + u'`'});
        } catch (const Error&) {
        }
    }
}

QString BackupServer::create(const QString& suffix, ScratchDatabase::Schema schema)
{
    const QString name = m_prefix + u'_' + suffix;
    m_root.execute(
        {QStringLiteral("CREATE DATABASE `") + QString(name).replace(u'`', QStringLiteral("``")) + u'`'});
    // A name is recorded only after its CREATE succeeded, so the destructor drops only databases
    // that exist.
    m_created.append(name);
    if (schema == ScratchDatabase::Schema::Shop)
        runSqlFile(as(name), fixturePath(QStringLiteral("shop_schema.sql")));
    return name;
}

ConnectionSettings BackupServer::login(const QString& database) const
{
    return m_user.settings(password, database);
}

Connection& BackupServer::as(const QString& database)
{
    // operator[] inserts an empty pointer on first use. The connection is then created once and
    // reused, and the reference stays valid while the server object lives, because the map holds
    // it through a unique_ptr.
    auto& connection = m_connections[database];
    if (!connection)
        connection = std::make_unique<Connection>(login(database));
    return *connection;
}

// This relies on dir being declared before main and services: dir's path is already set when
// services is built, and services receives the constructed main.
BackupRig::BackupRig(const ConnectionSettings& mainLogin) : main(mainLogin), services(main, dir.path()) {}

QString BackupRig::scriptOf(const QString& database, const QDateTime& stamp) const
{
    // The name is the folder, fileNamePart of the database, an underscore, the stamp as
    // ddMMyyyy_HHmmss, and then _backup.sql.
    return scriptFolder() + fileNamePart(database) + u'_' +
           stamp.toString(QStringLiteral("ddMMyyyy_HHmmss")) + QStringLiteral("_backup.sql");
}

QString restoreScript(const QString& script, const ConnectionSettings& login)
{
    ConnectionSettings server = login;
    // The option file gets the login without a database; the target is passed with --database
    // instead.
    server.database.clear();
    // The login goes through the file named by options.argument(), whose quoting has to cope with
    // the account's password.
    const ClientOptionFile options(server);
    QProcess client;
    client.setProgram(QStandardPaths::findExecutable(QStringLiteral("mariadb")));
    client.setArguments({options.argument(), QStringLiteral("--database=") + login.database});
    client.setStandardInputFile(script);
    client.start();
    // The client gets five minutes (300000 ms); on a timeout the text returned is not empty, so
    // the caller sees a failure.
    if (!client.waitForFinished(300000))
        return QStringLiteral("the client did not end");
    const QString errors = QString::fromLocal8Bit(client.readAllStandardError());
    // A crash or a nonzero exit counts as failure. The caller gets the client's stderr, or the
    // exit code when stderr is empty; success returns an empty string.
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0)
        return errors.isEmpty() ? QStringLiteral("exit code %1").arg(client.exitCode()) : errors;
    return {};
}

QStringList databaseContent(Connection& server, const QString& database)
{
    // Every catalogue query binds the database name as :db instead of pasting it into the SQL.
    const SqlParams schema{{QStringLiteral("db"), database}};
    QStringList content;
    const ResultSet tables =
        server.query({QStringLiteral("SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES "
                                     "WHERE TABLE_SCHEMA=:db ORDER BY TABLE_NAME")},
                     schema);
    for (int i = 0; i < tables.rowCount(); ++i) {
        const QString table = tables.value(i, 0).toString();
        const QString qualified = QStringLiteral("`%1`.`%2`")
                                      .arg(QString(database).replace(u'`', QStringLiteral("``")),
                                           QString(table).replace(u'`', QStringLiteral("``")));
        // A view is described by its rows, ordered by the first column so that the output is the
        // same from run to run.
        if (tables.value(i, 1).toString() == u"VIEW") {
            const ResultSet rows =
                server.query({QStringLiteral("SELECT * FROM ") + qualified + QStringLiteral(" ORDER BY 1")});
            QStringList values;
            for (int r = 0; r < rows.rowCount(); ++r)
                for (int c = 0; c < rows.columns().size(); ++c)
                    values.append(describe(rows.value(r, c)));
            content.append(QStringLiteral("view %1: %2").arg(table, values.join(u'|')));
            continue;
        }
        // A table is described by its row count and by CHECKSUM TABLE, whose second column (index
        // 1) holds the checksum.
        const QString count =
            server.query({QStringLiteral("SELECT COUNT(*) FROM ") + qualified}).value(0, 0).toString();
        const QString checksum =
            server.query({QStringLiteral("CHECKSUM TABLE ") + qualified}).value(0, 1).toString();
        content.append(QStringLiteral("table %1: %2 rows, checksum %3").arg(table, count, checksum));
    }
    // Routines are described by type, name, return type and body, sorted by name.
    const ResultSet routines = server.query(
        {QStringLiteral("SELECT ROUTINE_TYPE, ROUTINE_NAME, DTD_IDENTIFIER, ROUTINE_DEFINITION FROM "
                        "information_schema.ROUTINES WHERE ROUTINE_SCHEMA=:db ORDER BY ROUTINE_NAME")},
        schema);
    for (int i = 0; i < routines.rowCount(); ++i)
        content.append(QStringLiteral("%1 %2 returns %3: %4")
                           .arg(describe(routines.value(i, 0)), describe(routines.value(i, 1)),
                                describe(routines.value(i, 2)), describe(routines.value(i, 3))));
    // Triggers are described by timing, event, table and statement, sorted by name.
    const ResultSet triggers = server.query(
        {QStringLiteral("SELECT TRIGGER_NAME, ACTION_TIMING, EVENT_MANIPULATION, EVENT_OBJECT_TABLE, "
                        "ACTION_STATEMENT FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA=:db "
                        "ORDER BY TRIGGER_NAME")},
        schema);
    for (int i = 0; i < triggers.rowCount(); ++i)
        content.append(QStringLiteral("trigger %1 %2 %3 on %4: %5")
                           .arg(describe(triggers.value(i, 0)), describe(triggers.value(i, 1)),
                                describe(triggers.value(i, 2)), describe(triggers.value(i, 3)),
                                describe(triggers.value(i, 4))));
    return content;
}

QByteArray sevenZipContent(const QString& archive)
{
    QProcess sevenZip;
    // e with -so writes the extracted file to standard output. "--" ends the switches, so an
    // archive path starting with "-" is read as a file.
    sevenZip.start(QStandardPaths::findExecutable(QStringLiteral("7zz")),
                   {QStringLiteral("e"), QStringLiteral("-so"), QStringLiteral("--"), archive});
    sevenZip.waitForFinished(120000);
    return sevenZip.exitCode() == 0 ? sevenZip.readAllStandardOutput() : QByteArray();
}

void setModified(const QString& path, const QDateTime& when)
{
    // Folders too, which QFile cannot open.
    const qint64 ms = when.toMSecsSinceEpoch();
    // UTIME_OMIT leaves the access time alone. The modification time splits the milliseconds into
    // seconds and nanoseconds: 1500 ms becomes {1, 500000000}.
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(ms / 1000), long(ms % 1000) * 1000000}};
    // With flags 0, utimensat follows a symbolic link and changes its target.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0) << path.toStdString();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // Missing parent folders are created first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // An unreadable or missing file yields an empty array, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entries(const QString& folder)
{
    // Hidden entries are included, while . and .. are not.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// A shop with everything a script must carry: accented text, NULLs, binary
// data, a view, a trigger, a function and a procedure. The account creates
// the view, trigger and routines, so they are its own to dump.
void fillShop(BackupServer& server, const QString& database)
{
    // Runs as the account, so the view, trigger and routines belong to it.
    Connection& db = server.as(database);
    db.execute({QStringLiteral("INSERT INTO cadprod (codprod, descricao, qtestoque, quota) VALUES "
                               "(1, 'Pão de açúcar ÇÃÕ ñ €', 12.5, NULL), (2, NULL, NULL, 3), "
                               "(3, 'aspas '' e \\\\ barra', -1.25, 0)")});
    db.execute({QStringLiteral("INSERT INTO cadparametos (UltBackup) VALUES (NULL)")});
    db.execute({QStringLiteral(
        "CREATE TABLE fotos (id INT PRIMARY KEY, foto LONGBLOB NULL, legenda VARCHAR(60) NULL)")});
    // REPEAT of a two-byte value 5000 times gives a 10000-byte blob, next to a NULL blob and an
    // empty caption.
    db.execute({QStringLiteral("INSERT INTO fotos VALUES (1, 0x00FF0A0D275C22E2, 'Ação'), (2, NULL, NULL), "
                               "(3, REPEAT(0xFE00, 5000), '')")});
    db.execute({QStringLiteral(
        "CREATE VIEW vw_produtos AS SELECT codprod, descricao FROM cadprod WHERE codprod < 3")});
    // On insert, the trigger uppercases legenda.
    db.execute({QStringLiteral("CREATE TRIGGER trg_fotos BEFORE INSERT ON fotos FOR EACH ROW "
                               "SET NEW.legenda = UPPER(NEW.legenda)")});
    db.execute({QStringLiteral("CREATE FUNCTION dobro(x INT) RETURNS INT DETERMINISTIC RETURN x * 2")});
    db.execute({QStringLiteral("CREATE PROCEDURE conta_produtos() SELECT COUNT(*) FROM cadprod")});
}

} // namespace sentinora::test
