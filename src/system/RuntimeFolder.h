#pragma once

#include <QString>

namespace sentinora {

// The user's private runtime folder ($XDG_RUNTIME_DIR), which holds the
// socket that shows the agent's window and the dump tool's option file. A
// root shell or cron has none, and Qt then warns on standard error at every
// use before it falls back to <tmp>/runtime-<user>. Run before the application object exists, this
// makes that same folder, owner-only, and names it in the environment.
class RuntimeFolder
{
public:
    // The folder in use: the environment's when set; otherwise the one made
    // here. Empty when none could be made safely (a folder of that name that
    // is not ours or is a link): Qt then says why.
    static QString ensure();
};

} // namespace sentinora
