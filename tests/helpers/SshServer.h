#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace sentinora::test {

// An OpenSSH server of the test's own on 127.0.0.1 and a free port, with a
// throwaway host key, a user key for the current user, its authorized_keys
// and a client configuration (key, port, known_hosts) in a temporary
// folder; stopped when the object goes.
class SshServer
{
public:
    SshServer();
    ~SshServer();

    bool started() const { return m_started; }
    const QString& error() const { return m_error; }
    quint16 port() const { return m_port; }
    // The client configuration for [Remoto] Ssh.
    QString clientConfig() const { return m_dir.filePath(QStringLiteral("ssh_config")); }
    // A folder the server's sftp reaches, and the repository string there.
    QString folder() const { return m_dir.filePath(QStringLiteral("remote")); }
    QString repository(const QString& name) const;

    // A client configuration for `port` with the keys of this server: for a
    // host that takes the connection and never answers.
    QString clientConfigFor(quint16 port, const QString& name) const;

private:
    bool run(const QString& program, const QStringList& arguments);

    QTemporaryDir m_dir;
    QProcess m_server;
    quint16 m_port = 0;
    bool m_started = false;
    QString m_error;
};

// A loopback port nobody listens on right now.
quint16 freePort();

} // namespace sentinora::test
