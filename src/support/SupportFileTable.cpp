/*
 * Turns the support-file check's Windows-style locations into local paths through Paths, lists the
 * fixed set of files fetched when missing, and decides when the backup manager is old enough to
 * renew. The day count is measured on local wall-clock time.
 */
#include "SupportFileTable.h"

#include "config/Paths.h"

#include <QFileInfo>
#include <cstdlib>

namespace sentinora {

QString SupportFileTable::backupManager() const
{
    return m_paths.fromWindows(QStringLiteral("c:\\corvale\\Salvanir.exe"));
}

QString SupportFileTable::movedAsideBackupManager() const
{
    return m_paths.fromWindows(QStringLiteral("c:\\corvale\\SalvanirXXX.exe"));
}

SupportFile SupportFileTable::backupManagerRenewal() const
{
    return corvaleFile(QStringLiteral("Salvanir.exe"));
}

SupportFile SupportFileTable::agentCopy() const
{
    return corvaleFile(QStringLiteral("Sentinora.exe"));
}

QList<SupportFile> SupportFileTable::filesFetchedWhenMissing() const
{
    return {
        corvaleFile(QStringLiteral("mysql.exe")),      corvaleFile(QStringLiteral("mysqldump.exe")),
        corvaleFile(QStringLiteral("Kestrano.exe")),   corvaleFile(QStringLiteral("Salvanir.exe")),
        programsFile(QStringLiteral("libeay32.dll")),  programsFile(QStringLiteral("ssleay32.dll")),
        programsFile(QStringLiteral("libxmlsec.dll")), programsFile(QStringLiteral("zlib1.dll")),
        programsFile(QStringLiteral("libxslt.dll")),   programsFile(QStringLiteral("iconv.dll")),
        programsFile(QStringLiteral("libxml2.dll")),
    };
}

qint64 SupportFileTable::wholeDaysBetween(const QDateTime& a, const QDateTime& b)
{
    // Reading both wall-clock times as UTC keeps a daylight-saving change in
    // between from taking an hour off the span.
    const auto wall = [](const QDateTime& t) {
        const QDateTime local = t.toLocalTime();
        return QDateTime(local.date(), local.time(), Qt::UTC);
    };
    // Integer division truncates: 30 days and 23 hours count as 30.
    return std::abs(wall(a).secsTo(wall(b))) / (24 * 60 * 60);
}

bool SupportFileTable::backupManagerOutdated(const QDateTime& lastModified, const QDateTime& now)
{
    // Needs 31 whole days, so 30 days and 23 hours do not count as outdated.
    return wholeDaysBetween(now, lastModified) > 30;
}

SupportFile SupportFileTable::corvaleFile(const QString& name) const
{
    return {m_paths.fromWindows(QStringLiteral("C:\\Corvale\\") + name), name};
}

SupportFile SupportFileTable::programsFile(const QString& name) const
{
    return {m_paths.programsFile(name), name};
}

bool fileExists(const QString& path)
{
    const QFileInfo info(path);
    // A folder at the path is rejected, so a directory with a file's name counts as missing.
    return info.exists() && !info.isDir();
}

} // namespace sentinora
