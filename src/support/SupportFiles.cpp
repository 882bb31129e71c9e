#include "SupportFiles.h"

#include "Downloader.h"
#include "SupportFileTable.h"
#include "backup/PrivateFiles.h"
#include "config/Paths.h"
#include "config/Settings.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/JobContext.h"
#include "core/JobServices.h"
#include "system/Platform.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUrl>

namespace sentinora {

SupportFiles::SupportFiles(JobContext& ctx, Downloader& downloader) : m_ctx(ctx), m_downloader(downloader) {}

void SupportFiles::fetchMissing()
{
    // Switched off: the start-up lines say so once.
    if (!downloadsEnabled())
        return;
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
            if (!requestDownload(renewal.localPath, renewal.downloadName))
                return;
            QThread::msleep(1000);
        }
    } else {
        const SupportFile copy = table.agentCopy();
        if (!requestDownload(copy.localPath, copy.downloadName))
            return;
    }
    for (const SupportFile& file : table.filesFetchedWhenMissing()) {
        if (!fileExists(file.localPath) && !requestDownload(file.localPath, file.downloadName))
            return;
    }
}

bool SupportFiles::requestDownload(const QString& localPath, const QString& downloadName)
{
    m_request.CaminhoDownload = localPath;
    m_request.NomeDownload = downloadName;
    if (BaixaUnico2() || !m_downloader.serverFailed())
        return true;
    // A server that cannot be reached or does not answer would cost every
    // file behind this one the same wait.
    m_ctx.log.append(QStringLiteral("Os demais arquivos de suporte ficam para a próxima verificação"));
    return false;
}

bool SupportFiles::BaixaUnico2()
{
    // Each request fetches its own file into its own path.
    const QString address = downloadAddress(m_request.NomeDownload);
    // A cached copy would hand back an old file instead of the server's.
    m_ctx.platform.clearUrlCache(address);
    return DownloadFile(address, m_request.CaminhoDownload);
}

QStringList SupportFiles::missing() const
{
    const SupportFileTable table(m_ctx.paths);
    QStringList names;
    if (!fileExists(table.backupManager()))
        names.append(QFileInfo(table.backupManager()).fileName());
    for (const SupportFile& file : table.filesFetchedWhenMissing())
        if (!fileExists(file.localPath))
            names.append(QFileInfo(file.localPath).fileName());
    return names;
}

SupportFiles::Monitor SupportFiles::watch()
{
    // Only the programs folder counts here, not "C:\Corvale\".
    const QString manager = m_ctx.paths.programsFile(QStringLiteral("Salvanir.exe"));
    if (downloadsEnabled() && !fileExists(manager) && m_ctx.platform.detectInternet()) {
        m_request.NomeDownload = QStringLiteral("Salvanir.exe");
        DownloadFile(downloadAddress(m_request.NomeDownload), manager);
    }
    const QString monitor = m_ctx.paths.programsFile(QStringLiteral("Vigilonte.exe"));
    if (!fileExists(monitor))
        return Monitor::Missing;
    if (m_ctx.platform.programRunning(QStringLiteral("TfrmVigilonte"), QStringLiteral("Vigilonte.exe")))
        return Monitor::Running;
    m_ctx.platform.startDetached(monitor, {});
    return Monitor::Started;
}

bool SupportFiles::DownloadFile(const QString& Source, const QString& Dest)
{
    QString error;
    // A fresh or moved root has no "corvale" or "programas" yet; they hold
    // the maker's programs, so they are the owner's alone.
    const QString folder = QFileInfo(Dest).absolutePath();
    if (!QFileInfo(folder).isDir() && !makePrivateFolder(folder)) {
        error = QStringLiteral("não foi possível criar a pasta ") + folder;
    } else {
        try {
            if (m_downloader.downloadFile(Source, Dest))
                return true;
            error = m_downloader.lastError();
        } catch (const std::exception& e) {
            error = errorText(e);
        }
    }
    // The address without any user or password it might carry.
    const QString address = QUrl(Source).toString(QUrl::RemoveUserInfo);
    const QString line =
        QStringLiteral("Arquivo %1 não baixado de %2: %3")
            .arg(QFileInfo(Dest).fileName(), address.isEmpty() ? QStringLiteral("(sem endereço)") : address,
                 error.isEmpty() ? QStringLiteral("falha sem descrição") : error);
    m_ctx.log.appendFailure(line);
    m_ctx.reporter.record(line);
    return false;
}

bool SupportFiles::downloadsEnabled(const DownloadSettings& settings)
{
    return !settings.baseUrl.trimmed().isEmpty();
}

bool SupportFiles::downloadsEnabled() const
{
    return downloadsEnabled(m_ctx.settings.download);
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
