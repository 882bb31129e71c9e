/*
 * Keeps one agent per settings root and server through a non-blocking flock on a lock file named
 * after the server; the file's text tells who holds it. acquire either records this process as
 * holder or reads the other holder's lines. Only after acquiring does offerWindow listen on a
 * local socket and rewrite the file with that socket's name. A refused later start then uses that
 * name in askHolderToShowWindow, and refusalMessage builds its text from the holder details it
 * read, with "?" for any that are missing.
 */
#include "SingleInstance.h"

#include "config/Settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

namespace sentinora {
namespace {

// Both sides exchange single newline-ended lines, and each compares a whole line byte for byte, so
// neither may be changed without the other.
const QByteArray showRequest = "mostrar\n";
const QByteArray shownAnswer = "ok\n";

QString accountName()
{
    // An account with no password-database entry is named by its numeric user id instead.
    if (const passwd* entry = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return QString::number(::geteuid());
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QByteArray readAll(int fd)
{
    QByteArray content;
    char buffer[1024];
    // Reads from the start of the file whatever the descriptor's offset, and stops appending once
    // 16384 bytes or more are held, so at most a little over 16 KiB is kept.
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return content;
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0 && content.size() < 16384;)
        content.append(buffer, n);
    return content;
}

SingleInstance::Holder parseHolder(const QByteArray& content)
{
    SingleInstance::Holder holder;
    for (const QByteArray& raw : content.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const qsizetype eq = line.indexOf(u'=');
        // Lines without '=' or starting with it are skipped, as are unknown keys; a missing key
        // leaves its field at the default (pid 0, empty text, invalid date).
        if (eq <= 0)
            continue;
        const QString key = line.left(eq);
        const QString value = line.mid(eq + 1);
        if (key == u"pid")
            holder.pid = value.toLongLong();
        else if (key == u"usuario")
            holder.user = value;
        else if (key == u"desde")
            holder.since = QDateTime::fromString(value, Qt::ISODate);
        else if (key == u"servidor")
            holder.server = value;
        else if (key == u"janela")
            holder.windowSocket = value;
    }
    return holder;
}

} // namespace

SingleInstance::SingleInstance(QString root, const ConnectionSettings& server, QObject* parent)
    : QObject(parent), m_root(std::move(root)), m_server(serverText(server)),
      m_lockFile(lockFileOf(m_root, server))
{
}

SingleInstance::~SingleInstance()
{
    if (m_fd >= 0)
        ::close(m_fd); // the lock goes with the descriptor
}

QString SingleInstance::serverText(const ConnectionSettings& server)
{
    return server.socket.isEmpty() ? QStringLiteral("%1 (porta %2)").arg(server.server).arg(server.port)
                                   : QStringLiteral("%1 (socket %2)").arg(server.server, server.socket);
}

QString SingleInstance::lockFileOf(const QString& root, const ConnectionSettings& server)
{
    // The server as the agent reaches it: one name whatever the letter case.
    const QString where = server.server.toLower() + u'\n' +
                          (server.socket.isEmpty() ? QString::number(server.port) : server.socket);
    // "DB1" and "db1" on port 3306 give one hash, and a socket, when set, replaces the port; only
    // the first 12 hex digits of the SHA-256 name the file.
    const QByteArray hash = QCryptographicHash::hash(where.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(root).filePath(QStringLiteral("agente-") + QString::fromLatin1(hash.left(12)) +
                               QStringLiteral(".lock"));
}

SingleInstance::Outcome SingleInstance::acquire(const QDateTime& now)
{
    if (!QDir().mkpath(m_root)) {
        m_problem = QStringLiteral("a pasta %1 não pôde ser criada").arg(m_root);
        return Outcome::Failed;
    }
    const QByteArray path = QFile::encodeName(m_lockFile);
    // O_NOFOLLOW refuses a symbolic link in the lock file's place, O_CLOEXEC keeps the descriptor,
    // and with it the lock, from passing to programs started by exec, and 0600 limits a new file
    // to this account.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_problem = QStringLiteral("%1: %2").arg(m_lockFile, systemError());
        return Outcome::Failed;
    }
    // EWOULDBLOCK means someone else holds the lock, so the holder's lines are read before
    // closing; any other errno is a failure kept in problem().
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        if (!held)
            m_problem = QStringLiteral("%1: %2").arg(m_lockFile, systemError());
        else
            m_holder = parseHolder(readAll(fd));
        ::close(fd);
        return held ? Outcome::Held : Outcome::Failed;
    }
    // The descriptor stays open for the life of the object, since closing it releases the lock;
    // windowSocket stays empty until offerWindow.
    m_fd = fd;
    m_holder = {qint64(::getpid()), accountName(), now, m_server, {}};
    writeHolder();
    return Outcome::Acquired;
}

void SingleInstance::writeHolder()
{
    // Truncating first stops the leftovers of a longer earlier text from being read as part of
    // this one, and pwrite at offset 0 ignores the descriptor's offset.
    const QByteArray text =
        QStringLiteral("pid=%1\nusuario=%2\ndesde=%3\nservidor=%4\njanela=%5\n")
            .arg(m_holder.pid)
            .arg(m_holder.user, m_holder.since.toString(Qt::ISODate), m_holder.server, m_holder.windowSocket)
            .toUtf8();
    // Who holds it is a courtesy to the next start: a failed write only
    // makes that start say less.
    if (::ftruncate(m_fd, 0) == 0 && ::pwrite(m_fd, text.constData(), size_t(text.size()), 0) == text.size())
        ::fsync(m_fd);
}

void SingleInstance::offerWindow(std::function<void()> show)
{
    // Without the lock nothing is offered; with no runtime folder the show function is kept, but
    // no socket is made and windowSocket stays empty.
    if (m_fd < 0)
        return;
    m_show = std::move(show);
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return;
    // One socket per lock file: two roots on one server are two agents.
    const QByteArray hash =
        QCryptographicHash::hash(QFile::encodeName(m_lockFile), QCryptographicHash::Sha256).toHex().left(12);
    const QString name =
        QDir(runtime).filePath(QStringLiteral("sentinora-janela-") + QString::fromLatin1(hash));
    m_windowServer = std::make_unique<QLocalServer>();
    // The user's own runtime folder, and the socket for this account only.
    m_windowServer->setSocketOptions(QLocalServer::UserAccessOption);
    // Removing a leftover socket file of that name lets listen succeed; if listen still fails, the
    // holder simply stays windowless.
    QLocalServer::removeServer(name); // one left by a copy that died
    if (!m_windowServer->listen(name)) {
        m_windowServer.reset();
        return;
    }
    connect(m_windowServer.get(), &QLocalServer::newConnection, this, [this] {
        // Each client is answered once, when a whole line has arrived: only the exact request,
        // with a show function set, gets "ok"; the connection is closed either way.
        while (QLocalSocket* client = m_windowServer->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, client, [this, client] {
                if (!client->canReadLine())
                    return;
                if (client->readLine(64) == showRequest && m_show) {
                    m_show();
                    client->write(shownAnswer);
                    client->flush();
                }
                client->disconnectFromServer();
            });
        }
    });
    // Writing the socket name back into the lock file is what lets a refused later start find it.
    m_holder.windowSocket = m_windowServer->fullServerName();
    writeHolder();
}

bool SingleInstance::askHolderToShowWindow(int timeoutMs) const
{
    // An empty socket name, as a windowless holder writes it, means there is no one to ask.
    if (m_holder.windowSocket.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_holder.windowSocket);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(showRequest);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    QByteArray answer;
    // Each wait may take up to timeoutMs, so the exchange can last several timeouts; only an
    // answer of exactly "ok\n" counts as shown, and any extra bytes count as no.
    while (!answer.contains('\n') && socket.waitForReadyRead(timeoutMs))
        answer += socket.readAll();
    return answer == shownAnswer;
}

QString SingleInstance::refusalMessage(bool windowShown) const
{
    QStringList lines{QStringLiteral("Este programa já está aberto."),
                      QStringLiteral("Não posso permitir mais de uma instância aberta.")};
    const Holder& h = m_holder;
    // The server shown is the one the holder wrote, and this start's own server text when the
    // holder wrote none.
    lines.append(
        QStringLiteral("Outro agente já atende a pasta %1 e o servidor %2: pid %3, usuário %4, desde %5.")
            .arg(m_root, h.server.isEmpty() ? m_server : h.server,
                 h.pid > 0 ? QString::number(h.pid) : QStringLiteral("?"),
                 h.user.isEmpty() ? QStringLiteral("?") : h.user,
                 h.since.isValid() ? h.since.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                   : QStringLiteral("?")));
    // With the window not opened, an empty socket name means the holder runs headless; otherwise
    // the socket was there but could not be reached from this start.
    if (windowShown)
        lines.append(QStringLiteral("A janela do agente em execução foi aberta."));
    else if (h.windowSocket.isEmpty())
        lines.append(QStringLiteral("Ele roda sem janela (como serviço): veja o que faz com \"sentinoractl "
                                    "estado\" ou \"journalctl -u sentinora\"."));
    else
        lines.append(
            QStringLiteral("A janela dele não pôde ser aberta daqui (outra sessão ou outro usuário): "
                           "use o ícone dele na bandeja."));
    return lines.join(u'\r');
}

} // namespace sentinora
