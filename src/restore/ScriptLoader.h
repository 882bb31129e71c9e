#pragma once

#include "config/Settings.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace sentinora {

class DatabaseRewriter;

// Feeds a dump script to the server's own client (mariadb, or mysql where
// that is its name), as the dump is made with the server's dump tool: the
// login in a private option file, never on the command line, the script
// written to the client's input piece by piece so that the caller sees how
// much of it the server has taken.
class ScriptLoader
{
public:
    // Bytes of the script written to the client, of its size.
    using Progress = std::function<void(qint64 done, qint64 total)>;

    // How long the client may take no input before it counts as hung (one
    // statement building a large index takes a while).
    static constexpr int stallSeconds = 30 * 60;

    // The first of "mariadb" and "mysql" in `searchPath` (the PATH when
    // empty); empty when neither is installed.
    static QString find(const QStringList& searchPath = {});

    ScriptLoader(QString program, ConnectionSettings login);

    // How long one statement of the script may wait for a table: the
    // tables it fills are new, so a wait means it reached into another
    // database, and it ends with the server's error instead of waiting.
    static constexpr int lockWaitSeconds = 30;

    // Runs `script` in `database`; with `rewriter`, the script goes through
    // it on its way to the client. Throws Error with the client's message.
    void load(const QString& script, const QString& database, const Progress& progress,
              DatabaseRewriter* rewriter = nullptr) const;

private:
    QString m_program;
    ConnectionSettings m_login;
};

} // namespace sentinora
