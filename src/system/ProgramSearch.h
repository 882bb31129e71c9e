#pragma once

#include <QString>
#include <QStringList>

namespace sentinora {

// The full path of the first of `names` found as an executable in
// `searchPath` (the system's PATH when empty); empty when none is. The one
// way the agent looks up an outside program (archiver, dump tool, server).
QString findProgram(const QStringList& names, const QStringList& searchPath = {});

} // namespace sentinora
