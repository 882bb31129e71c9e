/*
 * Runs a private MariaDB or MySQL server for the test restore. The constructor makes a held
 * temporary folder with data, work and tmp subfolders. start first pipes the system tables' SQL
 * into a --bootstrap run, then launches the server on a socket in that folder and polls until a
 * connection succeeds. Both runs get commonArguments, so they share one data folder. stop sends
 * SIGTERM and then SIGKILL, and the destructor calls it. socket, workFolder and login only name
 * places in the folder, so connections need start to have returned.
 */
#include "ThrowawayServer.h"

#include "backup/PrivateChild.h"
#include "core/Errors.h"
#include "db/Connection.h"
#include "system/ProgramSearch.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace sentinora {
namespace {

// Each of stop's two waits gets 30,000 ms, and start probes the socket every 200 ms. The prefix is
// shared by the constructor and removeAbandoned, so folders left by killed runs are found by it.
constexpr int stopWaitMs = 30000;
const QString folderPrefix = QStringLiteral("sentinora-verificar-");
constexpr int pollMs = 200;

// The system tables' scripts that come with the server.
QString systemTablesFolder(const QString& program)
{
    // Folders beside the program come first. For example, /usr/sbin/mariadbd tries
    // /usr/sbin/../share/mysql, which is /usr/share/mysql. The first folder holding
    // mysql_system_tables.sql is returned as an absolute path, and none gives an empty string.
    const QDir bin = QFileInfo(program).absoluteDir();
    for (const QString& candidate :
         {bin.filePath(QStringLiteral("../share/mysql")), bin.filePath(QStringLiteral("../share/mariadb")),
          QStringLiteral("/usr/share/mysql"), QStringLiteral("/usr/share/mariadb")}) {
        if (QFileInfo::exists(candidate + QStringLiteral("/mysql_system_tables.sql")))
            return QDir(candidate).absolutePath();
    }
    return {};
}

QStringList accountArguments()
{
#ifdef Q_OS_UNIX
    // The server refuses to run as root unless told to.
    if (::geteuid() == 0)
        return {QStringLiteral("--user=root")};
#endif
    return {};
}

} // namespace

QString ThrowawayServer::find(const QStringList& searchPath)
{
    QStringList paths = searchPath;
    if (paths.isEmpty()) {
        // With no search path given, the PATH is extended with sbin and libexec folders, where
        // server programs are commonly installed. mariadbd is preferred to mysqld.
        paths = qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts);
        paths << QStringLiteral("/usr/sbin") << QStringLiteral("/usr/local/sbin")
              << QStringLiteral("/usr/libexec");
    }
    return findProgram({QStringLiteral("mariadbd"), QStringLiteral("mysqld")}, paths);
}

ThrowawayServer::ThrowawayServer(QString program)
    : m_program(std::move(program)), m_dir(QDir::tempPath(), folderPrefix)
{
    // The data, work and tmp folders are made inside the held folder. Any failure throws with the
    // folder's error string.
    if (!m_dir.isValid() || !QDir(m_dir.path()).mkdir(QStringLiteral("dados")) ||
        !QDir(m_dir.path()).mkdir(QStringLiteral("trabalho")) ||
        !QDir(m_dir.path()).mkdir(QStringLiteral("tmp")))
        throw Error(QStringLiteral("Não foi possível criar a pasta temporária da verificação: ") +
                    m_dir.errorString());
}

ThrowawayServer::~ThrowawayServer()
{
    // The server is stopped in the destructor's body, before any member is destroyed, so it has
    // ended before its folder is released.
    stop();
}

QStringList ThrowawayServer::removeAbandoned()
{
    return HeldFolder::removeAbandoned(QDir::tempPath(), folderPrefix);
}

QString ThrowawayServer::socket() const
{
    return m_dir.filePath(QStringLiteral("s"));
}

QString ThrowawayServer::workFolder() const
{
    return m_dir.filePath(QStringLiteral("trabalho"));
}

ConnectionSettings ThrowawayServer::login() const
{
    // Root has no password here because the server was bootstrapped fresh in its own folder, and
    // the socket is the only way in.
    ConnectionSettings login;
    login.server = QStringLiteral("localhost");
    login.socket = socket();
    login.user = QStringLiteral("root");
    login.password.clear();
    login.database.clear();
    return login;
}

QStringList ThrowawayServer::commonArguments() const
{
    // --no-defaults is placed first, because the server accepts it only as the first option.
    // lower-case-table-names=1 stores table names in lower case.
    return QStringList{QStringLiteral("--no-defaults")} + accountArguments() +
           QStringList{
               QStringLiteral("--datadir=") + m_dir.filePath(QStringLiteral("dados")),
               // Its temporary tables hold restored shop data and
               // must not meet other servers' files in the shared /tmp.
               QStringLiteral("--tmpdir=") + m_dir.filePath(QStringLiteral("tmp")),
               QStringLiteral("--lower-case-table-names=1"), QStringLiteral("--character-set-server=utf8mb4"),
               QStringLiteral("--skip-log-bin"), QStringLiteral("--innodb-log-file-size=64M"),
               QStringLiteral("--innodb-data-file-path=ibdata1:10M:autoextend"),
               QStringLiteral("--innodb-flush-log-at-trx-commit=0"), QStringLiteral("--innodb-doublewrite=0"),
               QStringLiteral("--innodb-flush-method=nosync")};
}

void ThrowawayServer::bootstrap(int timeoutMs)
{
    const QString folder = systemTablesFolder(m_program);
    if (folder.isEmpty())
        throw Error(
            QStringLiteral("Tabelas de sistema do servidor não encontradas (mysql_system_tables.sql)"));
    // Each file is followed by "use mysql;", so the next file starts in the mysql database
    // whatever the previous one selected.
    QByteArray sql = "create database if not exists mysql;\nuse mysql;\nSET @auth_root_socket=NULL;\n";
    // The instrumentation tables as the installer makes them: the views of
    // the sys schema read them, and cannot be restored without them.
    const QString performanceTables = QStringLiteral("mysql_performance_tables.sql");
    for (const QString& name : {QStringLiteral("mysql_system_tables.sql"), performanceTables,
                                QStringLiteral("mysql_system_tables_data.sql")}) {
        QFile file(folder + u'/' + name);
        // Only the performance tables' script may be absent; the other two must be readable.
        if (name == performanceTables && !file.exists())
            continue;
        if (!file.open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("Não foi possível ler ") + file.fileName());
        sql += file.readAll() + "\nuse mysql;\n";
    }
    QProcess process;
    makePrivateChild(process);
    process.setProgram(m_program);
    process.setArguments(commonArguments() + QStringList{QStringLiteral("--bootstrap"),
                                                         QStringLiteral("--log-warnings=0"),
                                                         QStringLiteral("--enforce-storage-engine=")});
    // Output is merged so that readAll returns both channels. Only the last 400 characters are
    // kept, where the failure is reported.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    if (!process.waitForStarted(timeoutMs))
        throw Error(QStringLiteral("Não foi possível executar ") + m_program + QStringLiteral(": ") +
                    process.errorString());
    process.write(sql);
    // Closing the write channel marks the end of the SQL, so the bootstrap run can finish and
    // exit.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(stopWaitMs);
        throw Error(QStringLiteral("O servidor de verificação não criou suas tabelas de sistema a tempo"));
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw Error(QStringLiteral("O servidor de verificação não criou suas tabelas de sistema: ") +
                    QString::fromLocal8Bit(process.readAll()).trimmed().right(400));
}

void ThrowawayServer::start(int timeoutMs)
{
    // The deadline starts before bootstrap, so the time bootstrap spends is taken from the
    // server's own wait. If bootstrap used all of it, the remaining time is 0.
    const QDeadlineTimer deadline(timeoutMs);
    bootstrap(timeoutMs);
    makePrivateChild(m_server);
    m_server.setProgram(m_program);
    m_server.setArguments(commonArguments() +
                          QStringList{QStringLiteral("--socket=") + socket(),
                                      QStringLiteral("--skip-networking"),
                                      QStringLiteral("--pid-file=") + m_dir.filePath(QStringLiteral("pid"))});
    m_server.setStandardInputFile(QProcess::nullDevice());
    m_server.setStandardOutputFile(QProcess::nullDevice());
    // Standard error goes to erro.log in the private folder, which lastWords reads.
    m_server.setStandardErrorFile(m_dir.filePath(QStringLiteral("erro.log")));
    // Under the agent's service the server would take the service manager's
    // socket for its own and report itself ready to it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("NOTIFY_SOCKET"));
    m_server.setProcessEnvironment(environment);
    m_server.start();
    if (!m_server.waitForStarted(int(deadline.remainingTime())))
        throw Error(QStringLiteral("Não foi possível executar ") + m_program + QStringLiteral(": ") +
                    m_server.errorString());
    for (;;) {
        // A socket file is not proof that the server is ready. Only a successful connection ends
        // the loop, and a failed probe is simply retried.
        if (QFileInfo::exists(socket())) {
            try {
                Connection probe(login());
                probe.connect();
                return;
            } catch (const Error&) {
            }
        }
        if (m_server.state() == QProcess::NotRunning)
            throw Error(QStringLiteral("O servidor de verificação parou ao iniciar: ") + lastWords());
        if (deadline.hasExpired()) {
            stop();
            throw Error(QStringLiteral("O servidor de verificação não respondeu a tempo: ") + lastWords());
        }
        // This pause returns at once when the server exits, and the next pass then reports that it
        // stopped.
        m_server.waitForFinished(pollMs);
    }
}

void ThrowawayServer::stop()
{
    // Stopping a server that is not running does nothing, so the destructor is fine after a failed
    // start or an explicit stop.
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(stopWaitMs)) {
        m_server.kill();
        m_server.waitForFinished(stopWaitMs);
    }
}

QString ThrowawayServer::lastWords() const
{
    QFile log(m_dir.filePath(QStringLiteral("erro.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromLocal8Bit(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // Only lines containing "ERROR" are kept, joined with spaces and cut to their last 400
    // characters. The result is empty when the log cannot be read or holds no such line.
    return lines.filter(QStringLiteral("ERROR")).join(u' ').right(400);
}

} // namespace sentinora
