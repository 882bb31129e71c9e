#pragma once

#include "Downloader.h"

namespace sentinora {

struct DownloadSettings;

// Downloads over https with libcurl. The server's certificate and host name
// are always verified: against the configured CA bundle when there is one
// ([Download] CA, for a private server), otherwise against the system's list.
// The file is written under a temporary name beside its destination and takes
// the destination's name only when the transfer completed, so a failed,
// refused or interrupted download never leaves a partial file behind.
class CurlDownloader final : public Downloader
{
public:
    // How long a download may wait: for the connection, and without
    // receiving a single byte once it runs (a stalled server must not hold
    // the window's thread forever).
    struct Limits
    {
        long connectSeconds = 30;
        long stallSeconds = 60;
    };

    explicit CurlDownloader(QString caFile, Limits limits);
    explicit CurlDownloader(QString caFile) : CurlDownloader(std::move(caFile), Limits{}) {}
    explicit CurlDownloader(const DownloadSettings& settings);

    bool downloadFile(const QString& source, const QString& destination) override;

    // Why the last download failed (libcurl's description), for a diagnosis;
    // empty after a success.
    const QString& lastError() const { return m_lastError; }

private:
    QString m_caFile;
    Limits m_limits;
    QString m_lastError;
};

} // namespace sentinora
