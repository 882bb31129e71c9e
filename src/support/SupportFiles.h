#pragma once

#include <QString>
#include <QStringList>

namespace sentinora {

class Downloader;
struct DownloadSettings;
struct JobContext;

// The download request: the full local path of the file to fetch and its
// download name. A caller sets both, then calls BaixaUnico2.
struct DownloadRequest
{
    QString CaminhoDownload;
    QString NomeDownload;
};

// The support files and the companion monitor. The controller (Timer8 and
// TestesDiversos) and sentinoractl each own one for the life of the program;
// it holds the download request. A file that did not arrive leaves a line in
// the activity log and is tried again at the next check; when the server
// itself failed, the check leaves the remaining files for the next one.
// No file fetched here is ever started or loaded by the agent. The files
// land under the agent's root (Paths::programsDir and "C:\Corvale\"), never
// in the program's own folder. An empty [Download] Endereco switches the
// downloads off: both jobs then fetch nothing and say nothing, and the
// watchdog still starts the monitor.
class SupportFiles
{
public:
    SupportFiles(JobContext& ctx, Downloader& downloader);

    // The support-file check: renews the backup manager when it is outdated
    // and fetches every missing file of the table.
    void fetchMissing();
    // The files of the table still missing (the backup manager included).
    QStringList missing() const;
    // Downloads the file of the current request into the request's path;
    // whether it arrived.
    bool BaixaUnico2();
    // The watchdog: fetches the backup manager into the programs folder when
    // it is missing there and the machine is on line, and starts the monitor
    // when it is not running.
    enum class Monitor {
        Running, // found running, left alone
        Started,
        Missing, // not in the programs folder
    };
    Monitor watch();
    // Downloads the address `Source` into the file `Dest`; false, with a
    // line in the activity log, when the download failed for any reason.
    bool DownloadFile(const QString& Source, const QString& Dest);

    // Whether [Download] Endereco names a server to fetch from.
    static bool downloadsEnabled(const DownloadSettings& settings);
    bool downloadsEnabled() const;
    // The address of a download name: [Download] Endereco + the name.
    QString downloadAddress(const QString& name) const;

    DownloadRequest& request() { return m_request; }
    const DownloadRequest& request() const { return m_request; }

private:
    // False when the server failed and the check must end here.
    bool requestDownload(const QString& localPath, const QString& downloadName);

    JobContext& m_ctx;
    Downloader& m_downloader;
    DownloadRequest m_request;
};

} // namespace sentinora
