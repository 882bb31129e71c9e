#pragma once

#include "backup/HeldFolder.h"
#include "config/Settings.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace sentinora {

// A MariaDB server of the test restore's own: the server program already on
// the machine, a fresh data folder in a private temporary folder, a unix
// socket in it and no network port at all (--skip-networking). Only the
// owner of the folder can reach the socket; root has no password there. The
// server is stopped and its folder removed when this object goes, and it
// ends with this process; a folder left by a run that was killed goes at the
// next start (removeAbandoned). It never touches the shop's server.
class ThrowawayServer
{
public:
    // mariadbd or mysqld in `searchPath`, or in the PATH and the usual
    // sbin/libexec folders; empty when none is installed.
    static QString find(const QStringList& searchPath = {});

    // Throws Error when the temporary folder cannot be made.
    explicit ThrowawayServer(QString program);
    ~ThrowawayServer();
    ThrowawayServer(const ThrowawayServer&) = delete;
    ThrowawayServer& operator=(const ThrowawayServer&) = delete;

    // Creates the system tables and starts the server; returns once it
    // answers. Throws Error (with the server's last words) when it does not
    // within `timeoutMs`.
    void start(int timeoutMs = 120000);
    // SIGTERM, then SIGKILL after 30 s.
    void stop();

    QString socket() const;
    // A private folder beside the data for the restore's own files.
    QString workFolder() const;
    // root on the socket, no password, no database.
    ConnectionSettings login() const;

    // The options both runs of the server get: its data is thrown away, so
    // nothing is flushed to disk before it must.
    QStringList commonArguments() const;

    // Removes the folders in the temporary folder that runs which were
    // killed left behind; returns their paths.
    static QStringList removeAbandoned();

private:
    void bootstrap(int timeoutMs);
    QString lastWords() const;

    QString m_program;
    HeldFolder m_dir;
    QProcess m_server;
};

} // namespace sentinora
