#pragma once

#include "config/Settings.h"

#include <QProcess>
#include <QTemporaryDir>

namespace sentinora::test {

// A MariaDB server of the test's own, for tests that stop or restart it
// (the shared server of scripts/test serves every other test at the same
// time). Its files live in a temporary folder; it listens on a unix socket
// only, and root has no password.
class PrivateServer
{
public:
    PrivateServer(); // installs the data folder and starts the server
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    // Root's settings on `database` (none when empty).
    ConnectionSettings settings(const QString& database = {}) const;
    // Stops the server as a service manager would (SIGTERM) and starts it
    // again on the same socket.
    void restart();

private:
    void start();
    void stop();

    QTemporaryDir m_dir;
    QProcess m_server;
};

} // namespace sentinora::test
