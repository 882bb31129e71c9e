/*
 * Finds and reads the small marker files. Each is searched in two places, and the first path that
 * exists wins. sys.txt is looked for in the backup folder first, desliga.txt in the program folder
 * first. ensureAutTxt creates an empty aut.txt in the backup folder, and readFirstLine with
 * isServerMarker tells whether a marker names this machine as the server.
 */
#include "MarkerFiles.h"

#include "Paths.h"
#include "core/Errors.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace sentinora::markers {
namespace {

QString firstExisting(const QString& a, const QString& b)
{
    if (QFileInfo::exists(a))
        return a;
    if (QFileInfo::exists(b))
        return b;
    // Only existence is checked, so a path that exists but is a folder or unreadable is still
    // returned.
    return {};
}

} // namespace

QString findSysTxt(const Paths& paths)
{
    return firstExisting(paths.bkpFile(QStringLiteral("sys.txt")),
                         paths.programDirFile(QStringLiteral("sys.txt")));
}

QString findDesligaTxt(const Paths& paths)
{
    return firstExisting(paths.programDirFile(QStringLiteral("desliga.txt")),
                         paths.bkpFile(QStringLiteral("desliga.txt")));
}

void ensureAutTxt(const Paths& paths)
{
    const QString path = paths.bkpFile(QStringLiteral("aut.txt"));
    if (QFileInfo::exists(path))
        return;
    QFile file(path);
    // Opening for writing creates the empty file, and the QFile closes it when the function
    // returns.
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("Não foi possível criar o arquivo ") + path + QStringLiteral(": ") +
                    file.errorString());
}

QString readFirstLine(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw Error(QStringLiteral("Não foi possível ler o arquivo ") + path + QStringLiteral(": ") +
                    file.errorString());
    QTextStream in(&file);
    return in.atEnd() ? QString() : in.readLine();
}

bool isServerMarker(const QString& firstLine)
{
    // The match is exact and case-sensitive: "Localhost", or a line with trailing blanks, is not a
    // server marker.
    return firstLine == u"localhost";
}

} // namespace sentinora::markers
