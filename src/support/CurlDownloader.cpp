#include "CurlDownloader.h"

#include "config/Settings.h"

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

} // namespace

CurlDownloader::CurlDownloader(QString caFile, Limits limits) : m_caFile(std::move(caFile)), m_limits(limits)
{
}

CurlDownloader::CurlDownloader(const DownloadSettings& settings) : CurlDownloader(settings.caFile) {}

bool CurlDownloader::downloadFile(const QString& source, const QString& destination)
{
    m_lastError.clear();
    initialiseCurl();
    // QSaveFile writes beside the destination and renames only on commit().
    QSaveFile file(destination);
    if (!file.open(QIODevice::WriteOnly)) {
        m_lastError = file.errorString();
        return false;
    }
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        file.cancelWriting();
        m_lastError = QStringLiteral("libcurl could not start a transfer");
        return false;
    }
    CURL* handle = curl.get();
    const QByteArray url = source.toUtf8();
    const QByteArray caFile = m_caFile.toLocal8Bit();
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
    if (!m_caFile.isEmpty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.constData());
    // An error page is not the file that was asked for.
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, m_limits.connectSeconds);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, m_limits.stallSeconds);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeToFile);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &file);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode result = curl_easy_perform(handle);
    if (result != CURLE_OK) {
        file.cancelWriting();
        m_lastError = QString::fromLocal8Bit(errorText[0] ? errorText : curl_easy_strerror(result));
        return false;
    }
    if (!file.commit()) {
        m_lastError = file.errorString();
        return false;
    }
    return true;
}

} // namespace sentinora
