/*
 * Maps the agent's fixed Windows-style paths onto a configurable root that stands for drive C:. It
 * also derives the program's folder and the programs folder from the executable's path. On Windows
 * these paths pass through unchanged; elsewhere each one is rebuilt under the root.
 */
#include "Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace sentinora {

Paths::Paths(QString root, QString programFile)
    : m_root(QDir::cleanPath(root)), m_programFile(std::move(programFile))
{
}

QString Paths::defaultRoot()
{
    return QStringLiteral("/var/lib/sentinora");
}

QString Paths::programDir() const
{
    return QFileInfo(m_programFile).absolutePath();
}

QString Paths::fromWindows(const QString& windowsPath) const
{
#ifdef Q_OS_WIN
    return windowsPath;
#else
    QString rest = windowsPath;
    // Drops a drive letter such as "c:"; a path without one, like "\bkp\", lands under the root
    // too.
    if (rest.size() >= 2 && rest[1] == u':')
        rest = rest.mid(2);
    const bool isFolder = rest.endsWith(u'\\') || rest.endsWith(u'/');
    QStringList parts = rest.split(QRegularExpression(QStringLiteral("[\\\\/]")), Qt::SkipEmptyParts);
    // Example: "C:\BKP\Aut.TXT" splits into BKP and Aut.TXT. Only BKP is a folder and gets
    // lower-cased, giving <root>/bkp/Aut.TXT. A path ending in a separator lower-cases every part.
    const qsizetype folders = isFolder ? parts.size() : parts.size() - 1;
    for (qsizetype i = 0; i < folders; ++i)
        parts[i] = parts[i].toLower();
    QString mapped = m_root;
    for (const QString& part : parts)
        mapped += u'/' + part;
    if (isFolder)
        mapped += u'/';
    return mapped;
#endif
}

QString Paths::bkpDir() const
{
    return fromWindows(QStringLiteral("c:\\bkp\\"));
}

QString Paths::bkpFile(const QString& name) const
{
    return fromWindows(QStringLiteral("c:\\bkp\\") + name);
}

QString Paths::programDirFile(const QString& name) const
{
    return QDir(programDir()).filePath(name);
}

QString Paths::programsDir() const
{
#ifdef Q_OS_WIN
    return programDir();
#else
    return m_root + QStringLiteral("/programas");
#endif
}

QString Paths::programsFile(const QString& name) const
{
    return QDir(programsDir()).filePath(name);
}

QString Paths::stateFile() const
{
    return m_root + QStringLiteral("/estado.json");
}

} // namespace sentinora
