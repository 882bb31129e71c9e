/*
 * Runs the heartbeat peer script under python3 with a log file in a temporary folder, and reads
 * the port it prints first. Requests are read back from that log, one JSON object per line.
 */
#include "HeartbeatPeer.h"

#include "TestServer.h"
#include "core/Errors.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

namespace sentinora::test {

HeartbeatPeer::HeartbeatPeer(bool hang)
{
    QStringList arguments{fixturePath(QStringLiteral("heartbeat_peer.py")),
                          m_dir.filePath(QStringLiteral("log"))};
    if (hang)
        arguments << QStringLiteral("hang");
    // Debian's interpreter: the one on the PATH may be another.
    m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!m_process.waitForStarted(10000))
        throw Error(QStringLiteral("cannot start the heartbeat peer: ") + m_process.errorString());
    // Waits, up to 10 seconds per read, until a whole first line is there; that line carries the
    // port.
    while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) {
    }
    m_port = m_process.readLine().trimmed().toInt();
    // toInt gives 0 for an empty or non-numeric line, so a peer that died before printing ends
    // here.
    if (m_port <= 0)
        throw Error(QStringLiteral("the heartbeat peer did not start: ") +
                    QString::fromLocal8Bit(m_process.readAllStandardError()));
}

HeartbeatPeer::~HeartbeatPeer()
{
    m_process.kill();
    m_process.waitForFinished(10000);
}

QString HeartbeatPeer::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/ping/3f6c1e2a").arg(m_port);
}

QList<QJsonObject> HeartbeatPeer::requests() const
{
    QList<QJsonObject> found;
    QFile log(m_dir.filePath(QStringLiteral("log")));
    if (!log.open(QIODevice::ReadOnly))
        return found;
    for (const QByteArray& line : log.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            found.append(QJsonDocument::fromJson(line).object());
    }
    return found;
}

QList<QJsonObject> HeartbeatPeer::waitFor(int count, int ms) const
{
    const QDeadlineTimer deadline(ms);
    QList<QJsonObject> found = requests();
    // Rereads the whole log every 50 ms; at the deadline it returns what it has, which may be
    // fewer than count.
    while (found.size() < count && !deadline.hasExpired()) {
        QThread::msleep(50);
        found = requests();
    }
    return found;
}

} // namespace sentinora::test
