/*
 * Runs a script file in one database through the client program as a child process, writing the
 * file to its standard input piece by piece, optionally through a DatabaseRewriter. The login
 * travels in a ClientOptionFile, output is discarded, and lock waits are capped at
 * lockWaitSeconds. A timer restarts whenever written bytes drain; if nothing drains for
 * stallSeconds, the client is killed. After input ends, the code waits for the client to exit, and
 * a crash or non-zero exit code throws with its standard error.
 */
#include "ScriptLoader.h"

#include "DatabaseRewriter.h"
#include "backup/ClientOptionFile.h"
#include "backup/PrivateChild.h"
#include "core/Errors.h"
#include "system/ProgramSearch.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace sentinora {
namespace {

// 1 MiB is read from the file per piece.
constexpr qint64 pieceBytes = 1 << 20;
constexpr int tickMs = 1000;

QString clientFailure(QProcess& client)
{
    // Standard error is trimmed to 400 characters with its whitespace collapsed. When it is empty,
    // the program name and exit code are used instead.
    const QString errors = QString::fromLocal8Bit(client.readAllStandardError()).simplified().left(400);
    if (!errors.isEmpty())
        return errors;
    return QFileInfo(client.program()).fileName() +
           QStringLiteral(" terminou com o código %1").arg(client.exitCode());
}

} // namespace

QString ScriptLoader::find(const QStringList& searchPath)
{
    return findProgram({QStringLiteral("mariadb"), QStringLiteral("mysql")}, searchPath);
}

ScriptLoader::ScriptLoader(QString program, ConnectionSettings login)
    : m_program(std::move(program)), m_login(std::move(login))
{
    // The database is cleared from the login, so load() chooses it through --database.
    m_login.database.clear();
}

void ScriptLoader::load(const QString& script, const QString& database, const Progress& progress,
                        DatabaseRewriter* rewriter) const
{
    QFile input(script);
    if (!input.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Não foi possível ler ") + script + QStringLiteral(": ") +
                    input.errorString());
    const qint64 total = input.size();
    const ClientOptionFile options(m_login);
    QProcess client;
    client.setProgram(m_program);
    client.setArguments({options.argument(), QStringLiteral("--default-character-set=utf8mb4"),
                         QStringLiteral("--batch"), QStringLiteral("--database=") + database,
                         QStringLiteral("--init-command=SET SESSION lock_wait_timeout = %1, "
                                        "innodb_lock_wait_timeout = %1")
                             .arg(lockWaitSeconds)});
    client.setStandardOutputFile(QProcess::nullDevice());
    makePrivateChild(client);
    client.start();
    if (!client.waitForStarted(30000))
        throw Error(QStringLiteral("Não foi possível executar ") + m_program + QStringLiteral(": ") +
                    client.errorString());

    qint64 done = 0;
    QElapsedTimer stalled;
    stalled.start();
    progress(0, total);
    while (client.state() == QProcess::Running) {
        // A new piece is written only once the previous one has drained, so at most one piece is
        // waiting in the buffer.
        if (client.bytesToWrite() == 0) {
            if (input.atEnd()) {
                // finish() runs once and the pointer is then nulled. `continue` lets its tail
                // drain before the write channel closes.
                if (rewriter) {
                    const QByteArray rest = rewriter->finish();
                    rewriter = nullptr;
                    if (!rest.isEmpty()) {
                        client.write(rest);
                        continue;
                    }
                }
                client.closeWriteChannel();
                break;
            }
            const QByteArray piece = input.read(pieceBytes);
            // An empty read while not at end means a read error, not end of file.
            if (piece.isEmpty() && !input.atEnd())
                throw Error(QStringLiteral("Não foi possível ler ") + script + QStringLiteral(": ") +
                            input.errorString());
            client.write(rewriter ? rewriter->feed(piece) : piece);
            // done counts file bytes, not rewritten bytes, so it stays comparable with total even
            // when rewriting changes the length.
            done += piece.size();
        }
        if (client.waitForBytesWritten(tickMs)) {
            stalled.restart();
            if (client.bytesToWrite() == 0)
                progress(done, total);
        } else if (client.state() == QProcess::Running && stalled.elapsed() > stallSeconds * 1000LL) {
            client.kill();
            client.waitForFinished(30000);
            throw Error(QFileInfo(m_program).fileName() + QStringLiteral(" parou de ler o script"));
        }
    }
    // The last statements run after their input went in.
    while (client.state() != QProcess::NotRunning && !client.waitForFinished(tickMs)) {
        // The stall timer is not restarted after the loop, so this wait shares the budget counted
        // from the last drained write.
        if (stalled.elapsed() > stallSeconds * 1000LL) {
            client.kill();
            client.waitForFinished(30000);
            throw Error(QFileInfo(m_program).fileName() + QStringLiteral(" não terminou a tempo"));
        }
    }
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0)
        throw Error(clientFailure(client));
}

} // namespace sentinora
