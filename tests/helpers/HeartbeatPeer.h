#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace sentinora::test {

// A heartbeat service on a loopback port (tests/fixtures/heartbeat_peer.py):
// it records each request (method, path, body) and answers 200, or with
// `hang` never answers. Stopped when this object goes.
class HeartbeatPeer
{
public:
    explicit HeartbeatPeer(bool hang = false);
    ~HeartbeatPeer();
    HeartbeatPeer(const HeartbeatPeer&) = delete;
    HeartbeatPeer& operator=(const HeartbeatPeer&) = delete;

    // "http://127.0.0.1:<port>/ping/<token>"
    QString url() const;
    // The requests so far, in order: {"method", "path", "body"}.
    QList<QJsonObject> requests() const;
    // Waits up to `ms` for at least `count` requests.
    QList<QJsonObject> waitFor(int count, int ms) const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

} // namespace sentinora::test
