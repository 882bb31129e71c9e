/*
 * Starts a private OpenSSH server for a test, with every key and configuration file kept in a
 * temporary folder. The constructor makes a host key and a user key with ssh-keygen and authorises
 * the user key. It then writes sshd_config, a known_hosts entry and the client configuration, all
 * for the chosen port, launches sshd and polls the port until it accepts a connection. Failures
 * leave started() false with the reason in error() rather than throwing. The destructor stops sshd
 * if it is still running.
 */
#include "SshServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <pwd.h>
#include <unistd.h>

namespace sentinora::test {

quint16 freePort()
{
    QTcpServer server;
    // Port 0 lets the system pick an unused port; the listener closes on return, so the port is
    // known to be free only at that moment.
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

bool SshServer::run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // Times out after 30 s; a timeout or a nonzero exit stores the program name and its standard
    // error in m_error.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        m_error = program + QStringLiteral(": ") + QString::fromUtf8(process.readAllStandardError());
        return false;
    }
    return true;
}

SshServer::SshServer()
{
    const QDir dir(m_dir.path());
    const QString keygen = QStringLiteral("ssh-keygen");
    // Both keys are ed25519 with an empty passphrase (-N followed by an empty argument), so no
    // prompt can block the run.
    if (!run(keygen,
             {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
              QString(), QStringLiteral("-f"), dir.filePath(QStringLiteral("host_key"))}) ||
        !run(keygen,
             {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
              QString(), QStringLiteral("-f"), dir.filePath(QStringLiteral("user_key"))}))
        return;
    // authorized_keys is the user's public key, which is what lets user_key log in.
    QFile::copy(dir.filePath(QStringLiteral("user_key.pub")),
                dir.filePath(QStringLiteral("authorized_keys")));
    QDir().mkpath(folder());
    // As root, sshd insists on its privilege separation folder, which the
    // service would make at its start.
    if (::geteuid() == 0 && !QFileInfo::exists(QStringLiteral("/run/sshd")))
        QDir().mkpath(QStringLiteral("/run/sshd"));

    // Chosen before any file is written, because sshd_config, known_hosts and the client
    // configuration all embed the port.
    m_port = freePort();
    QFile config(dir.filePath(QStringLiteral("sshd_config")));
    config.open(QIODevice::WriteOnly);
    // StrictModes no accepts the temporary folder's permissions, and with password and
    // keyboard-interactive logins off only the user key can log in.
    config.write(QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\nAuthorizedKeysFile %3\n"
                                "PidFile %4\nStrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                                "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n"
                                "Subsystem sftp internal-sftp\n")
                     .arg(m_port)
                     .arg(dir.filePath(QStringLiteral("host_key")),
                          dir.filePath(QStringLiteral("authorized_keys")),
                          dir.filePath(QStringLiteral("sshd.pid")))
                     .toUtf8());
    config.close();
    QFile hostKey(dir.filePath(QStringLiteral("host_key.pub")));
    hostKey.open(QIODevice::ReadOnly);
    const QByteArray key = hostKey.readAll().trimmed();
    QFile known(dir.filePath(QStringLiteral("known_hosts")));
    known.open(QIODevice::WriteOnly);
    known.write(QStringLiteral("[127.0.0.1]:%1 ").arg(m_port).toUtf8() + key + '\n');
    known.close();
    // QFile::rename does not overwrite, so any earlier ssh_config is removed first.
    QFile::remove(clientConfig());
    QFile::rename(clientConfigFor(m_port, QStringLiteral("client")), clientConfig());

    // -D keeps sshd in the foreground as this child process, and -e sends its log to standard
    // error, which the failure message below reads.
    m_server.start(QStringLiteral("/usr/sbin/sshd"),
                   {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), config.fileName()});
    // Ready once it takes connections.
    for (int i = 0; i < 100 && m_server.state() != QProcess::NotRunning; ++i) {
        // At most 100 tries of a 100 ms connect plus a 50 ms pause, about 15 s in all, ending
        // early if sshd exits.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(100)) {
            m_started = true;
            return;
        }
        QThread::msleep(50);
    }
    m_error = QStringLiteral("sshd não iniciou: ") + QString::fromUtf8(m_server.readAllStandardError());
}

SshServer::~SshServer()
{
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        // Kills sshd if it has not exited 5 s after terminate(), then waits again so the kill
        // completes.
        if (!m_server.waitForFinished(5000))
            m_server.kill();
        m_server.waitForFinished(5000);
    }
}

QString SshServer::clientConfigFor(quint16 port, const QString& name) const
{
    const QDir dir(m_dir.path());
    const QString path = dir.filePath(name + QStringLiteral("_ssh_config"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // Permissions are set right after opening, before anything is written, so the file is only
    // ever the owner's.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // StrictHostKeyChecking yes makes a host key missing from this known_hosts a failure rather
    // than an addition, and IdentitiesOnly keeps agent keys out.
    file.write(QStringLiteral("Host 127.0.0.1\n  Port %1\n  IdentityFile %2\n  UserKnownHostsFile %3\n"
                              "  StrictHostKeyChecking yes\n  IdentitiesOnly yes\n")
                   .arg(port)
                   .arg(dir.filePath(QStringLiteral("user_key")), dir.filePath(QStringLiteral("known_hosts")))
                   .toUtf8());
    return path;
}

QString SshServer::repository(const QString& name) const
{
    return QStringLiteral("sftp:%1@127.0.0.1:%2/%3")
        .arg(QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name), folder(), name);
}

} // namespace sentinora::test
