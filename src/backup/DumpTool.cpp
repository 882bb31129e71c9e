#include "DumpTool.h"

#include "ClientOptionFile.h"
#include "HeldFile.h"
#include "PrivateChild.h"
#include "core/Errors.h"
#include "system/ProgramSearch.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>

namespace sentinora {
namespace {

// What the tool writes on standard error (with --verbose) as it starts on
// each table or view.
const QByteArray tableLinePrefix = "-- Retrieving table structure for table ";
// How long the dump may go without a word before the window breathes.
constexpr int quietMs = 100;

} // namespace

QString DumpTool::find(const QStringList& searchPath)
{
    return findProgram({QStringLiteral("mariadb-dump"), QStringLiteral("mysqldump")}, searchPath);
}

DumpTool::DumpTool(QString program, ConnectionSettings login, int stallSeconds)
    : m_program(std::move(program)), m_login(std::move(login)), m_stallSeconds(stallSeconds)
{
}

QStringList DumpTool::arguments(const QString& database, const QString& resultFile, const QStringList& tables)
{
    return QStringList{QStringLiteral("--verbose"), QStringLiteral("--single-transaction"),
                       QStringLiteral("--routines"), QStringLiteral("--triggers"),
                       QStringLiteral("--complete-insert"), QStringLiteral("--hex-blob"),
                       QStringLiteral("--quote-names"), QStringLiteral("--default-character-set=utf8mb4"),
                       QStringLiteral("--result-file=") + resultFile,
                       // A database (or table) whose name starts with '-' is still a name.
                       QStringLiteral("--"), database} +
           tables;
}

QString DumpTool::partialName(const QString& script)
{
    return script + QStringLiteral(".part");
}

void DumpTool::dump(const QString& database, const QString& script, const Progress& progress,
                    const QStringList& tables) const
{
    // A script of the same name is another backup: it is never replaced.
    if (QFileInfo::exists(script))
        throw Error(QStringLiteral("O arquivo ") + script + QStringLiteral(" já existe"));
    // The script under its temporary name, owner-only before the tool writes
    // to it. Whatever is still there when the dump ends (a failed or
    // interrupted dump) goes; a good dump has been renamed by then.
    const HeldFile partial(partialName(script));
    ClientOptionFile login(m_login);
    QProcess process;
    makePrivateChild(process);
    process.setProgram(m_program);
    process.setArguments(QStringList{login.argument()} + arguments(database, partial.path(), tables));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setReadChannel(QProcess::StandardError);
    process.start();
    if (!process.waitForStarted(30000))
        throw Error(QStringLiteral("Não foi possível executar ") + m_program + QStringLiteral(": ") +
                    process.errorString());

    int table = 0;
    QStringList messages;
    const auto readLines = [&](bool toEnd) {
        while (process.canReadLine() || (toEnd && process.bytesAvailable() > 0)) {
            const QByteArray line = process.canReadLine() ? process.readLine() : process.readAll();
            if (line.startsWith(tableLinePrefix)) {
                progress(++table);
            } else if (!line.startsWith("-- ")) {
                const QString text = QString::fromLocal8Bit(line).trimmed();
                if (!text.isEmpty())
                    messages.append(text);
            }
        }
    };
    // Whatever progress() throws ends the tool before it leaves (the
    // partial script goes with `partial`).
    const auto endTool = qScopeGuard([&process] {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(30000);
        }
    });
    progress(table);
    // Progress is a word on standard error or a larger script.
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    qint64 written = 0;
    bool stalled = false;
    for (;;) {
        readLines(false);
        if (process.state() == QProcess::NotRunning)
            break;
        if (const qint64 size = QFileInfo(partial.path()).size(); size != written) {
            written = size;
            sinceProgress.restart();
        }
        if (sinceProgress.hasExpired(qint64(m_stallSeconds) * 1000)) {
            stalled = true;
            process.kill();
            process.waitForFinished(30000);
            break;
        }
        // The window may run its events inside progress(); the tool's output
        // that arrives meanwhile waits in the buffer for the next round.
        if (process.waitForReadyRead(quietMs))
            sinceProgress.restart();
        else if (process.state() != QProcess::NotRunning)
            progress(table);
    }
    readLines(true);
    if (stalled) {
        const QString quiet = m_stallSeconds % 60 == 0
                                  ? QString::number(m_stallSeconds / 60) + QStringLiteral(" min")
                                  : QString::number(m_stallSeconds) + QStringLiteral(" s");
        throw Error(QFileInfo(m_program).fileName() + QStringLiteral(" sem avançar por ") + quiet +
                    QStringLiteral("; backup de ") + database + QStringLiteral(" interrompido"));
    }

    const bool succeeded = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
                           QFileInfo(partial.path()).isFile();
    if (!succeeded) {
        QString message = messages.join(u' ');
        if (message.isEmpty())
            message = process.exitStatus() == QProcess::NormalExit
                          ? QFileInfo(m_program).fileName() + QStringLiteral(" terminou com o código ") +
                                QString::number(process.exitCode())
                          : QFileInfo(m_program).fileName() + QStringLiteral(" foi interrompido");
        throw Error(message);
    }
    // The rename does not replace a file that appeared meanwhile.
    if (!QFile::rename(partial.path(), script))
        throw Error(QStringLiteral("Não foi possível dar o nome final ao arquivo ") + script);
}

} // namespace sentinora
