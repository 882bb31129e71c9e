/*
 * Sends heartbeat pings as HTTP POSTs from one worker thread that the constructor starts. started,
 * succeeded and failed push a URL and body onto a mutex-guarded queue capped at maxQueued and wake
 * the worker; a ping posted to a full queue only raises a drop count, which is added to the error
 * text of the next ping sent. The worker runs one libcurl request at a time with the lock
 * released, then passes any error to this object's thread through a queued call, where
 * reportFailure lets at most one report through per hour. drain and the destructor meet the worker
 * through m_idle and m_stopping.
 */
#include "Heartbeat.h"

#include "config/MonitorSettings.h"
#include "core/Clock.h"

#include <QPointer>
#include <curl/curl.h>
#include <memory>

namespace sentinora {
namespace {

struct CurlDeleter
{
    // Frees the easy handle when request returns, on either path.
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

size_t discard(char*, size_t size, size_t count, void*)
{
    // Claiming every byte discards the response; returning a smaller count would make libcurl
    // abort the transfer with a write error.
    return size * count;
}

// The error of one request; empty when the service answered 2xx.
QString request(const QString& url, const QByteArray& body, const QString& caFile,
                const Heartbeat::Limits& limits)
{
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return QStringLiteral("libcurl could not start a transfer");
    CURL* handle = curl.get();
    const QByteArray address = url.toUtf8();
    const QByteArray ca = caFile.toLocal8Bit();
    // Zeroed so that errorText[0] shows whether libcurl wrote a message.
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_URL, address.constData());
    // Plain http only where the settings allowed it (an address of a
    // private network or of this machine); no redirect to anywhere else.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR,
                     url.startsWith(QStringLiteral("http:"), Qt::CaseInsensitive) ? "http" : "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    // A value of 2 requires the certificate to match the host name.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, ca.constData());
    // A body over 1 kB would otherwise wait a second for "100 Continue".
    struct curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    // Frees the header list when request returns, after the transfer has used it.
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers,
                                                                                 &curl_slist_free_all);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    // libcurl does not copy POSTFIELDS, so body must stay alive until curl_easy_perform returns;
    // it does, as a parameter of this call.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, long(body.size()));
    // Any HTTP status of 400 or above becomes a failure with its own error code.
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    // Keeps libcurl from using signals to enforce its time limits, which matters because this runs
    // off the main thread.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, limits.totalSeconds);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    const CURLcode code = curl_easy_perform(handle);
    if (code == CURLE_OK)
        return {};
    return QString::fromLocal8Bit(errorText[0] ? errorText : curl_easy_strerror(code));
}

} // namespace

Heartbeat::Heartbeat(QString url, QString caFile, Limits limits, const Clock& clock,
                     std::function<void(const QString&)> report, QObject* parent)
    : QObject(parent), m_url(std::move(url)), m_caFile(std::move(caFile)), m_limits(limits), m_clock(clock),
      m_report(std::move(report))
{
    // Must run before the worker's first curl_easy_init; every member is already initialised when
    // the thread starts.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_thread = std::thread([this] { work(); });
}

Heartbeat::~Heartbeat()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    m_thread.join();
}

void Heartbeat::started()
{
    post(QStringLiteral("/start"), {});
}

void Heartbeat::succeeded()
{
    post(QString(), {});
}

void Heartbeat::failed(const QByteArray& body)
{
    post(QStringLiteral("/fail"), body.right(maxBody));
}

void Heartbeat::post(const QString& suffix, const QByteArray& body)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Counts only pings that are waiting: with 6 waiting and one in flight, a seventh is
        // dropped and counted.
        if (m_queue.size() >= maxQueued) {
            ++m_dropped;
            return;
        }
        m_queue.push_back({m_url + suffix, body});
    }
    m_wake.notify_one();
}

bool Heartbeat::drain(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // m_busy covers a ping that has already left the queue but is still being sent; on timeout,
    // wait_for returns the predicate's false.
    return m_idle.wait_for(lock, std::chrono::milliseconds(ms),
                           [this] { return m_queue.empty() && !m_busy; });
}

void Heartbeat::work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        // Checked before the queue, so pings still waiting at shutdown are abandoned.
        if (m_stopping)
            return;
        const Ping ping = std::move(m_queue.front());
        m_queue.pop_front();
        // Takes the count and resets it, so each drop is reported once.
        const int dropped = std::exchange(m_dropped, 0);
        m_busy = true;
        // Lets post enqueue while a request runs for up to totalSeconds.
        lock.unlock();
        QString error = request(ping.url, ping.body, m_caFile, m_limits);
        if (dropped > 0)
            error = (error.isEmpty() ? QString() : error + QStringLiteral("; ")) +
                    QStringLiteral("%1 aviso(s) descartado(s) com a fila cheia").arg(dropped);
        if (!error.isEmpty())
            QMetaObject::invokeMethod(
                this, [this, error] { reportFailure(error); }, Qt::QueuedConnection);
        lock.lock();
        m_busy = false;
        m_idle.notify_all();
    }
}

void Heartbeat::reportFailure(const QString& error)
{
    const QDateTime now = m_clock.now();
    // Example: last report at 10:00, so 10:59:59 (3599 s later) stays silent and 11:00 is
    // reported; a clock that moved back before the last report lets the report through.
    if (m_lastReport.isValid() && m_lastReport <= now && m_lastReport.secsTo(now) < 3600)
        return;
    m_lastReport = now;
    m_report(QStringLiteral("Aviso de execução para %1 falhou: %2 (outras falhas caladas por 1 h)")
                 .arg(MonitorSettings::shownUrl(m_url), error));
}

QByteArray Heartbeat::failureBody(const QStringList& lines, const QStringList& secrets)
{
    QString text = lines.join(u'\n');
    for (const QString& secret : secrets) {
        // An empty secret would match at every position.
        if (!secret.isEmpty())
            text.replace(secret, QStringLiteral("***"));
    }
    QByteArray body = text.toUtf8();
    if (body.size() <= maxBody)
        return body;
    // Example: 10300 bytes gives from = 60; if byte 60 is a continuation byte, from moves on to
    // the next lead byte, so the result can be a few bytes under maxBody.
    qsizetype from = body.size() - maxBody;
    // Not in the middle of a character: continuation bytes are 10xxxxxx.
    while (from < body.size() && (uchar(body[from]) & 0xC0) == 0x80)
        ++from;
    return body.mid(from);
}

} // namespace sentinora
