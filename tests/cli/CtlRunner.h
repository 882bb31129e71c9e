#pragma once

#include "config/Settings.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>

namespace sentinora::test {

// How one run of the real sentinoractl ended.
struct CtlRun
{
    int exitCode = -1; // -1: it crashed, was killed or did not end in time
    QString out;
    QString err;
};

// Runs sentinoractl with `arguments`; `whileRunning` is called once the
// program has started (it may wait for a state of the server, or kill the
// program). Ends after at most two minutes.
CtlRun runSentinoractl(const QStringList& arguments, const QProcessEnvironment& environment = {},
                       const std::function<void(QProcess&)>& whileRunning = {});

// Writes a settings file for the login `c` into `folder`, with `folder`/c
// standing for drive C:; returns its path.
QString writeCtlConfig(const QString& folder, const ConnectionSettings& c, const QString& fallbacks = {});

} // namespace sentinora::test
