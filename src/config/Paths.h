#pragma once

#include <QString>

namespace sentinora {

// Where the agent's fixed Windows paths live on this machine. A configurable
// root stands for drive C:; on Linux the folder names under it are lower case
// ("c:\bkp\bkp\" and "C:\BKP\BKP\" are one folder on Windows), file names keep
// their case. Nothing else builds such a path.
class Paths
{
public:
    Paths(QString root, QString programFile);

    static QString defaultRoot();

    const QString& root() const { return m_root; }
    const QString& programFile() const { return m_programFile; }
    QString programDir() const;

    // "c:\bkp\aut.txt" -> <root>/bkp/aut.txt. A path that ends with a
    // separator names a folder and keeps its trailing separator.
    QString fromWindows(const QString& windowsPath) const;

    // The folder standing for "c:\bkp", with a trailing separator.
    QString bkpDir() const;
    // A file directly in "c:\bkp".
    QString bkpFile(const QString& name) const;
    // The agent's state file: "estado.json" directly under the root.
    QString stateFile() const;
    // A file in the program's own folder.
    QString programDirFile(const QString& name) const;
    // The folder of the maker's programs and libraries that the support-file
    // check fetches and the watchdog starts: the program folder on Windows;
    // here <root>/programas, since the program's own folder (/usr/bin) is
    // neither ours to fill nor writable by the service.
    QString programsDir() const;
    // A file in that folder.
    QString programsFile(const QString& name) const;

private:
    QString m_root;
    QString m_programFile;
};

} // namespace sentinora
