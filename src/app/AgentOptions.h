#pragma once

#include <QString>
#include <QStringList>

namespace sentinora {

// The agent's command line: --config FILE, --version, --help. Started
// without arguments it behaves as it always has.
struct AgentOptions
{
    QString configFile; // empty: the usual lookup
    bool showVersion = false;
    bool showHelp = false;
    QString error; // a bad command line

    // `arguments` as QCoreApplication::arguments() gives them, program first.
    static AgentOptions parse(const QStringList& arguments);
    static QString helpText();
    // Prints the version, the help or the error of the command line and
    // returns the exit status; -1 when the agent is to run.
    int answer() const;
};

} // namespace sentinora
