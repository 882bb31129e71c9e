#pragma once

#include "RemoteSettings.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace sentinora {

class Yield;

// How one restic run ended.
struct ResticRun
{
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;
    QByteArray out; // standard output (JSON with --json)
    QString err;    // standard error, trimmed

    bool ok() const { return started && !timedOut && exitCode == 0; }
    // Why it failed, in one line: restic's own "Fatal:" line when there is
    // one; for a lock held elsewhere the line that names its holder (host,
    // PID, user) and when it was taken. Never holds a secret: restic
    // prints none.
    QString failure(qint64 limitMs) const;
    // restic said there is no repository at that location.
    bool noRepository() const;
    // The repository could not be opened at all: none there, or the
    // password opens no key of it.
    bool cannotOpen() const;
};

// restic, the program that keeps the off-site copies, as the agent runs it:
// a separate process at low priority (nice and idle-class I/O) in a process
// group of its own, with the repository and the password file given through
// its environment (never on a command line), the lines of [Remoto] Ambiente
// added to that environment only, and a time limit after which the whole
// group (ssh included) is killed. A stop by a signal ends it first. The
// wait runs off the calling thread: with a yield, the window breathes.
class Restic
{
public:
    // `cacheFolder`: where restic keeps its cache (empty: its default).
    Restic(RemoteSettings settings, QString cacheFolder, QStringList searchPath = {});

    // Why restic cannot run with these settings (no program, no password
    // file, a file others can read, a bad Ambiente line); empty when it can.
    QString problem() const;
    // Runs `restic <arguments>`; throws nothing: a failure is in the result.
    ResticRun run(const QStringList& arguments, Yield* yield) const;

    const RemoteSettings& settings() const { return m_settings; }
    const QString& program() const { return m_program; }

    // The `-o sftp.command=...` of an sftp: repository when [Remoto] Ssh
    // names a client configuration: ssh with that file, in batch mode,
    // giving up on a server that does not answer. Empty otherwise.
    static QStringList sftpOptions(const RemoteSettings& settings);
    // NAME=value lines of an Ambiente file (# comments and blank lines
    // skipped); `error` says which line is wrong.
    static QList<QPair<QString, QString>> environmentLines(const QByteArray& text, QString* error);

    static constexpr int niceness = 10;

private:
    QProcessEnvironment environment(QString* error) const;

    RemoteSettings m_settings;
    QString m_cacheFolder;
    QString m_program;
};

} // namespace sentinora
