#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace sentinora {

class Clock;

// Pings a heartbeat address (a dead-man's-switch service) when a run
// begins, ends well or fails: "URL/start", "URL" and "URL/fail", the last
// with the end of the run's log as its body. The requests go out one after
// another on a thread of their own, each within a few seconds, so a slow or
// silent service never holds a job; a few wait at most, and a ping that
// finds the queue full is dropped. The server's certificate and host name
// are checked as for the downloads: against the configured CA bundle when
// there is one, else the system's list. No redirect is followed. A failed
// ping is reported through `report` on the owner's thread, at most once an
// hour.
class Heartbeat : public QObject
{
    Q_OBJECT
public:
    struct Limits
    {
        long connectSeconds = 3;
        long totalSeconds = 5;
    };
    static constexpr qsizetype maxBody = 10 * 1024;
    static constexpr size_t maxQueued = 6;

    Heartbeat(QString url, QString caFile, Limits limits, const Clock& clock,
              std::function<void(const QString&)> report, QObject* parent = nullptr);
    // Drops the pings still waiting and waits for the one under way (its
    // time limit bounds the wait).
    ~Heartbeat() override;
    Heartbeat(const Heartbeat&) = delete;
    Heartbeat& operator=(const Heartbeat&) = delete;

    void started();
    void succeeded();
    void failed(const QByteArray& body);

    // The body of a failure: the last lines of the run's log, every
    // occurrence of a secret replaced by "***", at most `maxBody` bytes (the
    // end kept, cut at a character's start).
    static QByteArray failureBody(const QStringList& lines, const QStringList& secrets);

    // Waits up to `ms` for the queue to empty and the ping under way to end
    // (for tests and an orderly exit); whether it did.
    bool drain(int ms);

private:
    struct Ping
    {
        QString url;
        QByteArray body;
    };
    void post(const QString& suffix, const QByteArray& body);
    void work();
    void reportFailure(const QString& error);

    QString m_url;
    QString m_caFile;
    Limits m_limits;
    const Clock& m_clock;
    std::function<void(const QString&)> m_report;
    QDateTime m_lastReport;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Ping> m_queue;
    bool m_busy = false;
    bool m_stopping = false;
    int m_dropped = 0;
    std::thread m_thread;
};

} // namespace sentinora
