#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace sentinora::test {

// How one run of the built sentinoractl ended.
struct CtlRun
{
    int exitCode = -1; // -1: it crashed or did not end in time
    QString out;
    QString err;
};

// Runs the built sentinoractl with `arguments`, as an operator or cron would.
inline CtlRun sentinoractl(const QStringList& arguments, int timeoutMs = 120000)
{
    QProcess process;
    process.start(QStringLiteral(SENTINORA_BINARY_DIR "/src/cli/sentinoractl"), arguments);
    process.waitForFinished(timeoutMs);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace sentinora::test
