/*
 * Runs an archive's own test through an external 7-Zip or RAR program and reports Good, Bad or
 * Untested with a short detail. The program process gets no input, its output is discarded, and
 * only its error stream is read. With reuse on, each finished result is kept by path with the
 * file's size and modification time. A later call on an unchanged file gives that stored result
 * back without starting a process.
 */
#include "ArchiveCheck.h"

#include "Archiver.h"
#include "system/ProgramSearch.h"

#include <QFileInfo>
#include <QProcess>

namespace sentinora {

ArchiveCheck::ArchiveCheck(int limitMs, bool reuse) : m_limitMs(limitMs), m_reuse(reuse) {}

ArchiveTest ArchiveCheck::test(const QString& path, QString& detail)
{
    const QFileInfo file(path);
    if (m_reuse) {
        const auto known = m_results.constFind(path);
        if (known != m_results.constEnd() && known->size == file.size() &&
            known->modified == file.lastModified()) {
            detail = known->detail;
            return known->test;
        }
    }
    // Only a lowercase ".rar" ending picks rar or unrar. "X.RAR", ".7z" and every other name go to
    // 7zz, then 7z.
    const bool rar = path.endsWith(QStringLiteral(".rar"));
    const Archiver::Program program{rar ? findProgram({QStringLiteral("rar"), QStringLiteral("unrar")})
                                        : findProgram({QStringLiteral("7zz"), QStringLiteral("7z")}),
                                    rar ? Archiver::Kind::Rar : Archiver::Kind::SevenZip};
    if (program.path.isEmpty()) {
        detail = QStringLiteral("nenhum programa para testar o arquivo");
        return ArchiveTest::Untested;
    }
    QProcess process;
    // A RAR archive with a password asks for it on the input: it gets none.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program.path, Archiver::testArguments(program, path));
    // waitForFinished also returns false at once when the start failed. The state tells the two
    // apart: still running means the limit passed and the process is killed; NotRunning means it
    // never started, and errorString says why.
    if (!process.waitForFinished(m_limitMs)) {
        const bool started = process.state() != QProcess::NotRunning;
        process.kill();
        // The wait after the kill is bounded, so a process that lingers cannot hold the caller for
        // long. Its result is not checked.
        process.waitForFinished(5000);
        detail = started ? QStringLiteral("o teste passou do tempo limite") : process.errorString();
        // Returning here skips the insert below, so a timed-out or unstarted test is not cached.
        return ArchiveTest::Untested;
    }
    ArchiveTest result = ArchiveTest::Good;
    detail.clear();
    // A crash or any nonzero exit code makes the archive Bad.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        result = ArchiveTest::Bad;
        // The detail is stderr with whitespace runs folded to single spaces, cut to 200
        // characters.
        detail = QString::fromLocal8Bit(process.readAllStandardError()).simplified().left(200);
        if (detail.isEmpty())
            detail = QStringLiteral("o teste do arquivo falhou (código %1)").arg(process.exitCode());
    }
    // Only a finished test is kept: one cut short by the limit is tried again.
    if (m_reuse)
        m_results.insert(path, {file.size(), file.lastModified(), result, detail});
    return result;
}

} // namespace sentinora
