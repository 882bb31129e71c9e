#pragma once

namespace sentinora {

// Qt's own texts (the command line's "Usage:", its option errors, the
// standard buttons of a message box) in Brazilian Portuguese, like every
// text of the programs, whatever the environment's language. Without
// Debian's translations of Qt installed they stay in English, and so they do
// with SENTINORA_QT_INGLES=1, for help2man, which finds the synopsis of a
// manual page by Qt's English "Usage:". Once, after the application object
// exists.
void installQtTranslation();

} // namespace sentinora
