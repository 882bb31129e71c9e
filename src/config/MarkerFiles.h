#pragma once

#include <QString>

namespace sentinora {

class Paths;

// The small text files beside the program or in the backup folder that tell
// this PC is the server (sys.txt), the shutdown hour (desliga.txt), and the
// empty marker aut.txt.
namespace markers {

// "c:\bkp\sys.txt" first, then sys.txt in the program folder; empty when
// neither exists.
QString findSysTxt(const Paths& paths);
// desliga.txt in the program folder first, then "c:\bkp\desliga.txt"; empty
// when neither exists.
QString findDesligaTxt(const Paths& paths);
// Creates "c:\bkp\aut.txt" empty when it does not exist. Throws Error when it
// cannot be created.
void ensureAutTxt(const Paths& paths);
// The first line of a text file without its line break ("" for an empty
// file). Throws Error when the file cannot be read.
QString readFirstLine(const QString& path);

// The marker's verdict: this PC is the database server.
bool isServerMarker(const QString& firstLine);

} // namespace markers
} // namespace sentinora
