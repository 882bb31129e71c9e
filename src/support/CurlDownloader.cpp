#include "CurlDownloader.h"

#include "config/Settings.h"
#include "core/OffThread.h"

#include <QSaveFile>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace sentinora {
namespace {

struct CurlDeleter
{
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

void initialiseCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl hands the body over in pieces; a short write makes it abort.
size_t writeToFile(char* data, size_t size, size_t count, void* userData)
{
    auto* file = static_cast<QSaveFile*>(userData);
    const qint64 bytes = qint64(size * count);
    return file->write(data, bytes) == bytes ? size * count : 0;
}

// Failures that have nothing to do with the file asked for.
bool serverFailure(CURLcode code)
{
    switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return true;
    default:
        return false;
    }
}

struct Transfer
{
    bool ok = false;
    CURLcode code = CURLE_OK;
    QString error;
};

Transfer transfer(const QString& source, const QString& destination, const QString& caFile,
                  const CurlDownloader::Limits& limits)
{
    Transfer t;
    // QSaveFile writes beside the destination and renames only on commit().
    QSaveFile file(destination);
    if (!file.open(QIODevice::WriteOnly)) {
        t.error = file.errorString();
        return t;
    }
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        file.cancelWriting();
        t.error = QStringLiteral("libcurl could not start a transfer");
        return t;
    }
    CURL* handle = curl.get();
    const QByteArray url = source.toUtf8();
    const QByteArray ca = caFile.toLocal8Bit();
    char errorText[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(handle, CURLOPT_URL, url.constData());
    // The support files come from the maker's https server only, redirects
    // included; the peer and its host name are always checked.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // The bundle replaces the system's list, so it is set only when configured.
    if (!caFile.isEmpty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, ca.constData());
    // An error page is not the file that was asked for.
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, limits.totalSeconds);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeToFile);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &file);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);

    t.code = curl_easy_perform(handle);
    if (t.code != CURLE_OK) {
        file.cancelWriting();
        t.error = QString::fromLocal8Bit(errorText[0] ? errorText : curl_easy_strerror(t.code));
        return t;
    }
    if (!file.commit()) {
        t.error = file.errorString();
        return t;
    }
    t.ok = true;
    return t;
}

} // namespace

CurlDownloader::CurlDownloader(QString caFile, Limits limits, Yield* yield)
    : m_caFile(std::move(caFile)), m_limits(limits), m_yield(yield)
{
}

CurlDownloader::CurlDownloader(const DownloadSettings& settings, Yield* yield)
    : CurlDownloader(settings.caFile, Limits{}, yield)
{
}

bool CurlDownloader::downloadFile(const QString& source, const QString& destination)
{
    initialiseCurl();
    Transfer t;
    runOffThread(m_yield, [&] { t = transfer(source, destination, m_caFile, m_limits); });
    m_lastError = t.ok ? QString() : t.error;
    m_serverFailed = !t.ok && serverFailure(t.code);
    return t.ok;
}

} // namespace sentinora
