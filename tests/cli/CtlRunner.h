#pragma once

#include "config/Settings.h"
#include "db/Connection.h"
#include "helpers/TestServer.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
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

// Writes `text` into a file only its owner may read (settings, password
// files); fails the calling test when it cannot.
void writePrivate(const QString& path, const QByteArray& text);

// What is wrong with `json` by the JSON Schema docs/schemas/<schema>.schema.json
// (Debian's python3-jsonschema, draft 2020-12 with its format checks): one
// line per fault, empty when it is valid.
QString schemaProblems(const QString& schema, const QString& json);

// Writes a settings file for the login `c` into `folder`, with `folder`/c
// standing for drive C:; returns its path.
QString writeCtlConfig(const QString& folder, const ConnectionSettings& c, const QString& fallbacks = {});

// A shop of one small table, `grande`, whose dump a test can hold half-way
// (LOCK TABLES ... WRITE on `root`), for a login of its own, and a settings
// file for it in a temporary folder named after `tag`.
struct DumpScene
{
    explicit DumpScene(const QString& tag);

    ScratchDatabase scratch;
    Connection root;
    TestUser user;
    QTemporaryDir dir;
    QString config;  // the settings file
    QString scripts; // the backup folder

    void holdDump();
    void releaseDump();
};

} // namespace sentinora::test
