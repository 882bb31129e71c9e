#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace sentinora {

class Paths;

// One file the support-file check fetches: where it goes on this machine and
// its download name under "/sistema/" on the maker's server.
struct SupportFile
{
    QString localPath;
    QString downloadName;
};

// The files of the support-file check, as local paths of this machine.
class SupportFileTable
{
public:
    explicit SupportFileTable(const Paths& paths) : m_paths(paths) {}

    // "c:\corvale\Salvanir.exe", the backup manager.
    QString backupManager() const;
    // "c:\corvale\SalvanirXXX.exe", where an outdated backup manager is moved aside.
    QString movedAsideBackupManager() const;
    // Fetched when the backup manager is outdated.
    SupportFile backupManagerRenewal() const;
    // Fetched when the backup manager is missing.
    SupportFile agentCopy() const;
    // The files checked on every run, in order, each fetched when missing:
    // the MySQL client tools and the companion programs in "C:\Corvale\",
    // then the libraries in the programs folder (Paths::programsDir).
    QList<SupportFile> filesFetchedWhenMissing() const;

    // Whole days between two local date-times, either way round, counted on
    // the wall clock as the regional date functions count them.
    static qint64 wholeDaysBetween(const QDateTime& a, const QDateTime& b);
    // The backup manager is renewed once more than 30 whole days lie between
    // now and its last modification.
    static bool backupManagerOutdated(const QDateTime& lastModified, const QDateTime& now);

private:
    SupportFile corvaleFile(const QString& name) const;
    SupportFile programsFile(const QString& name) const;

    const Paths& m_paths;
};

// Whether `path` names an existing file (a folder does not count).
bool fileExists(const QString& path);

} // namespace sentinora
