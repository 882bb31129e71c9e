/*
 * Runs a MariaDB server private to one test. The constructor installs a data folder under a fresh
 * temporary folder and starts mariadbd on a socket in it; settings gives root's connection over
 * that socket, and restart stops and starts the same server. start waits until a connection
 * succeeds, so the server is ready when the constructor or restart returns; the destructor stops
 * it.
 */
#include "PrivateServer.h"

#include "core/Errors.h"
#include "db/Connection.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <unistd.h>

namespace sentinora::test {
namespace {

// As root the server needs to be told to stay root.
QStringList userOption()
{
    return geteuid() == 0 ? QStringList{QStringLiteral("--user=root")} : QStringList{};
}

} // namespace

PrivateServer::PrivateServer() : m_dir(QStringLiteral("/tmp/sentinora-server-XXXXXX"))
{
    // Temporary tables in a folder of its own: bootstraps running side by
    // side must not meet in the shared /tmp.
    QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
    QProcess install;
    // Output and errors are merged, so the thrown message shows everything the installer printed.
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral("mariadb-install-db"),
                  QStringList{QStringLiteral("--no-defaults"),
                              QStringLiteral("--datadir=") + m_dir.filePath(QStringLiteral("data")),
                              QStringLiteral("--tmpdir=") + m_dir.filePath(QStringLiteral("tmp")),
                              QStringLiteral("--auth-root-authentication-method=normal"),
                              QStringLiteral("--skip-test-db")} +
                      userOption());
    // Gives the install two minutes; a timeout or a nonzero exit code throws.
    if (!install.waitForFinished(120000) || install.exitCode() != 0)
        throw Error(QStringLiteral("mariadb-install-db failed: ") +
                    QString::fromLocal8Bit(install.readAll()));
    start();
}

PrivateServer::~PrivateServer()
{
    stop();
}

ConnectionSettings PrivateServer::settings(const QString& database) const
{
    ConnectionSettings s;
    s.server = QStringLiteral("localhost");
    s.socket = m_dir.filePath(QStringLiteral("mysqld.sock"));
    s.user = QStringLiteral("root");
    s.password.clear();
    s.database = database;
    return s;
}

void PrivateServer::start()
{
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    // Appended, so the log from before a restart stays in the same file.
    m_server.setStandardOutputFile(m_dir.filePath(QStringLiteral("mysqld.log")), QIODevice::Append);
    m_server.start(
        QStringLiteral("mariadbd"),
        QStringList{QStringLiteral("--no-defaults")} + userOption() +
            QStringList{QStringLiteral("--datadir=") + m_dir.filePath(QStringLiteral("data")),
                        QStringLiteral("--socket=") + settings().socket,
                        QStringLiteral("--pid-file=") + m_dir.filePath(QStringLiteral("mysqld.pid")),
                        QStringLiteral("--tmpdir=") + m_dir.filePath(QStringLiteral("tmp")),
                        QStringLiteral("--skip-networking"), QStringLiteral("--lower-case-table-names=1"),
                        QStringLiteral("--character-set-server=utf8mb4"), QStringLiteral("--skip-log-bin")});
    if (!m_server.waitForStarted(10000))
        throw Error(QStringLiteral("mariadbd did not start"));
    QElapsedTimer waited;
    waited.start();
    // Tries a fresh connection every 100 ms until one succeeds. It gives up after 60 seconds, or
    // at once when mariadbd has exited.
    for (;;) {
        try {
            Connection probe(settings());
            probe.connect();
            return;
        } catch (const Error&) {
            if (waited.hasExpired(60000) || m_server.state() != QProcess::Running)
                throw Error(QStringLiteral("mariadbd did not answer; see ") +
                            m_dir.filePath(QStringLiteral("mysqld.log")));
            QThread::msleep(100);
        }
    }
}

void PrivateServer::stop()
{
    // Nothing to do when the server is not running, so stop may follow a failed start or run
    // twice.
    if (m_server.state() == QProcess::NotRunning)
        return;
    // SIGTERM comes first; if the server has not exited after 60 seconds, it is killed.
    m_server.terminate();
    if (!m_server.waitForFinished(60000)) {
        m_server.kill();
        m_server.waitForFinished(10000);
    }
}

void PrivateServer::restart()
{
    // The data folder and socket stay the same, so settings taken before the restart still
    // connect.
    stop();
    start();
}

} // namespace sentinora::test
