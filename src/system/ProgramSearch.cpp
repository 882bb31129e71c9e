/*
 * Tries the names in the given order and returns the first that resolves, so earlier names win.
 */
#include "ProgramSearch.h"

#include <QStandardPaths>

namespace sentinora {

QString findProgram(const QStringList& names, const QStringList& searchPath)
{
    for (const QString& name : names) {
        const QString found = QStandardPaths::findExecutable(name, searchPath);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

} // namespace sentinora
