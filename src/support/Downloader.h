#pragma once

#include <QString>

namespace sentinora {

// Fetches one address into one local file. The support-file jobs take it as
// an interface so that the controller, sentinoractl and the tests can each
// hand in the downloader they own.
class Downloader
{
public:
    virtual ~Downloader() = default;
    // Downloads `source` into `destination`; returns whether the whole file
    // arrived. A download that fails leaves `destination` as it was.
    virtual bool downloadFile(const QString& source, const QString& destination) = 0;
    // Why the last download failed (the server's or the library's words);
    // empty after a success.
    virtual QString lastError() const { return {}; }
    // Whether the last failure was the server's rather than the file's (not
    // reachable, silent, its certificate refused): the next file would fail
    // the same way.
    virtual bool serverFailed() const { return false; }
};

} // namespace sentinora
