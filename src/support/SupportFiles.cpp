#include "SupportFiles.h"

#include "Downloader.h"
#include "SupportFileTable.h"
#include "config/Paths.h"
#include "config/Settings.h"
#include "core/Clock.h"
#include "core/JobContext.h"
#include "system/Platform.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUrl>

namespace sentinora {

SupportFiles::SupportFiles(JobContext& ctx, Downloader& downloader) : m_ctx(ctx), m_downloader(downloader) {}

void SupportFiles::BaixarArquivosImportantes()
{
    const SupportFileTable table(m_ctx.paths);
    const QString manager = table.backupManager();
    if (fileExists(manager)) {
        const QString movedAside = table.movedAsideBackupManager();
        // Left behind by an earlier renewal while the manager was running.
        QFile::remove(movedAside);
        if (SupportFileTable::backupManagerOutdated(QFileInfo(manager).lastModified(), m_ctx.clock.now())) {
            // The download lands under a temporary name and replaces the old
            // file by a rename once it is complete: a download that fails
            // leaves the old backup manager in place, not none at all.
            const SupportFile renewal = table.backupManagerRenewal();
            requestDownload(renewal.localPath, renewal.downloadName);
            QThread::msleep(1000);
        }
    } else {
        const SupportFile copy = table.agentCopy();
        requestDownload(copy.localPath, copy.downloadName);
    }
    for (const SupportFile& file : table.filesFetchedWhenMissing()) {
        if (!fileExists(file.localPath))
            requestDownload(file.localPath, file.downloadName);
    }
}

void SupportFiles::requestDownload(const QString& localPath, const QString& downloadName)
{
    m_request.CaminhoDownload = localPath;
    m_request.NomeDownload = downloadName;
    BaixaUnico2();
}

void SupportFiles::BaixaUnico2()
{
    // Each request fetches its own file into its own path.
    const QString address = downloadAddress(m_request.NomeDownload);
    // A cached copy would hand back an old file instead of the server's.
    m_ctx.platform.clearUrlCache(address);
    DownloadFile(address, m_request.CaminhoDownload);
}

void SupportFiles::TestesDiversosTimer()
{
    // Only the program folder counts here, not "C:\Corvale\".
    const QString manager = m_ctx.paths.programDirFile(QStringLiteral("Salvanir.exe"));
    if (!fileExists(manager) && m_ctx.platform.detectInternet()) {
        m_request.NomeDownload = QStringLiteral("Salvanir.exe");
        DownloadFile(downloadAddress(m_request.NomeDownload), manager);
    }
    const QString monitor = m_ctx.paths.programDirFile(QStringLiteral("Vigilonte.exe"));
    if (fileExists(monitor) &&
        !m_ctx.platform.programRunning(QStringLiteral("TfrmVigilonte"), QStringLiteral("Vigilonte.exe")))
        m_ctx.platform.startDetached(monitor, {});
}

bool SupportFiles::DownloadFile(const QString& Source, const QString& Dest)
{
    try {
        return m_downloader.downloadFile(Source, Dest);
    } catch (...) {
        return false;
    }
}

QString SupportFiles::downloadAddress(const QString& name) const
{
    QString address = m_ctx.settings.download.baseUrl;
    if (address.isEmpty())
        return {};
    if (!address.endsWith(u'/'))
        address += u'/';
    return address + QString::fromLatin1(QUrl::toPercentEncoding(name));
}

} // namespace sentinora
