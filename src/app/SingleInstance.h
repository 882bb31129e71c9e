#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;

namespace sentinora {

struct ConnectionSettings;

// One agent per settings root and database server, whoever starts it (the
// service, a desktop session's autostart, a shell): a lock file in the root
// (the folder standing for C:), named after the server, held with flock for
// the life of the process, so a copy that died leaves nothing held. The
// holder writes who it is into the file (pid, account, since when, server,
// where it listens for "show the window"), for the next one to say.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // Who holds the lock, as the holder wrote it.
    struct Holder
    {
        qint64 pid = 0;
        QString user;
        QDateTime since;
        QString server;
        QString windowSocket; // empty: the holder has no window (headless)
    };

    SingleInstance(QString root, const ConnectionSettings& server, QObject* parent = nullptr);
    ~SingleInstance() override;

    // "<root>/agente-<hash of server, port or socket>.lock".
    static QString lockFileOf(const QString& root, const ConnectionSettings& server);
    // "localhost (socket /run/mysqld/mysqld.sock)", "db1 (porta 3306)".
    static QString serverText(const ConnectionSettings& server);

    enum class Outcome { Acquired, Held, Failed };
    // Takes the lock, making the root when it is missing. Held: another
    // live agent has it (holder() says who). Failed: no lock could be made
    // (problem() says why): the agent cannot tell whether another one runs
    // on this root and must not start.
    Outcome acquire(const QDateTime& now);
    const Holder& holder() const { return m_holder; }
    const QString& problem() const { return m_problem; }
    const QString& lockFile() const { return m_lockFile; }

    // Once acquired, with a window: a later start may ask for it to be
    // shown, through a socket in the user's runtime folder; `show` does it.
    void offerWindow(std::function<void()> show);
    // A later start: asks the holder to show its window; true when it did
    // within `timeoutMs`.
    bool askHolderToShowWindow(int timeoutMs = 3000) const;

    // The lines a refused start shows: the program's own two, who holds the
    // root and server, and whether its window was opened.
    QString refusalMessage(bool windowShown) const;

private:
    void writeHolder();

    QString m_root;
    QString m_server;
    QString m_lockFile;
    int m_fd = -1;
    Holder m_holder; // the other one when Held; this process once Acquired
    QString m_problem;
    std::unique_ptr<QLocalServer> m_windowServer;
    std::function<void()> m_show;
};

} // namespace sentinora
