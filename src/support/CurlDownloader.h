#pragma once

#include "Downloader.h"

namespace sentinora {

class Yield;
struct DownloadSettings;

// Downloads over https with libcurl. The server's certificate and host name
// are always verified: against the configured CA bundle when there is one
// ([Download] CA, for a private server), otherwise against the system's list.
// The file is written under a temporary name beside its destination and takes
// the destination's name only when the transfer completed, so a failed,
// refused or interrupted download never leaves a partial file behind.
// The transfer runs on a worker thread; with a yield, the window breathes
// while it waits.
class CurlDownloader final : public Downloader
{
public:
    // How long a download may wait: for the connection, without receiving a
    // single byte once it runs, and in all (a stalled or endless server must
    // not hold the agent).
    struct Limits
    {
        long connectSeconds = 30;
        long stallSeconds = 60;
        long totalSeconds = 300;
    };

    CurlDownloader(QString caFile, Limits limits, Yield* yield = nullptr);
    explicit CurlDownloader(QString caFile) : CurlDownloader(std::move(caFile), Limits{}) {}
    explicit CurlDownloader(const DownloadSettings& settings, Yield* yield = nullptr);

    bool downloadFile(const QString& source, const QString& destination) override;
    QString lastError() const override { return m_lastError; }
    bool serverFailed() const override { return m_serverFailed; }

private:
    QString m_caFile;
    Limits m_limits;
    Yield* m_yield;
    QString m_lastError;
    bool m_serverFailed = false;
};

} // namespace sentinora
