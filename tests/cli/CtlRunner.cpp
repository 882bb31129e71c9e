/*
 * Helpers for the command-line tests: they start the built sentinoractl as a child process and
 * collect its exit code and output, write owner-only files, and check JSON output against the
 * project's schemas by piping it into python3. DumpScene builds a one-table database with a login
 * of its own and a settings file in a temporary folder. holdDump and releaseDump go in pairs on
 * the same root connection, because LOCK TABLES holds only for the session that took it and UNLOCK
 * TABLES releases only that session's locks.
 */
#include "CtlRunner.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace sentinora::test {

// Members are built in declaration order, so scratch exists before user takes its name. dir uses
// SENTINORA_TEST_TMP when it is set, else the system temporary folder, and QTemporaryDir replaces
// the XXXXXX with random characters.
DumpScene::DumpScene(const QString& tag)
    : root(serverSettings()), user(QStringLiteral("senha"), scratch.name()),
      dir(qEnvironmentVariable("SENTINORA_TEST_TMP", QDir::tempPath()) + u'/' + tag +
          QStringLiteral("-XXXXXX"))
{
    // The table is created and filled through root, so a dump by user's login has two rows of data
    // to write.
    root.execute({QStringLiteral("CREATE TABLE `%1`.grande (x INT)").arg(scratch.name())});
    root.execute({QStringLiteral("INSERT INTO `%1`.grande VALUES (1), (2)").arg(scratch.name())});
    // The settings put Raiz at dir/c, so the backups land in dir/c/bkp/bkp, which is the path kept
    // in scripts.
    config = writeCtlConfig(dir.path(), user.settings(QStringLiteral("senha"), scratch.name()));
    scripts = dir.filePath(QStringLiteral("c/bkp/bkp"));
}

void DumpScene::holdDump()
{
    // A WRITE lock held by root's session makes any other session that reads grande, such as a
    // dump, wait until releaseDump.
    root.execute({QStringLiteral("LOCK TABLES `%1`.grande WRITE").arg(scratch.name())});
}

void DumpScene::releaseDump()
{
    root.execute({QStringLiteral("UNLOCK TABLES")});
}

CtlRun runSentinoractl(const QStringList& arguments, const QProcessEnvironment& environment,
                       const std::function<void(QProcess&)>& whileRunning)
{
    QProcess process;
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    process.start(QStringLiteral(SENTINORA_BINARY_DIR "/src/cli/sentinoractl"), arguments);
    process.waitForStarted(30000);
    if (whileRunning)
        whileRunning(process);
    // When the program has not ended after 120 s it is killed and the run reports -1. A crash also
    // reports -1, while whatever output it wrote is still returned.
    const bool ended = process.waitForFinished(120000);
    if (!ended)
        process.kill();
    return {ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

void writePrivate(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    // Permissions are narrowed only after the open has created the file. A failed open fails the
    // test through ASSERT and returns before anything is written.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(text);
}

QString schemaProblems(const QString& schema, const QString& json)
{
    // The schema path arrives as argv[1] and the document on stdin. Each error prints its JSON
    // path and at most 300 characters of its message, so empty output means valid.
    static const char* const check = R"(
import json, sys, jsonschema
schema = json.load(open(sys.argv[1], encoding="utf-8"))
document = json.load(sys.stdin)
validator = jsonschema.Draft202012Validator(schema, format_checker=jsonschema.FormatChecker())
for error in validator.iter_errors(document):
    print(error.json_path, error.message[:300])
)";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(check),
                  QStringLiteral(SENTINORA_FIXTURES_DIR "/../../docs/schemas/") + schema +
                      QStringLiteral(".schema.json")});
    if (!python.waitForStarted(10000))
        return QStringLiteral("python3 not started");
    python.write(json.toUtf8());
    // Closing stdin lets json.load in the script return.
    python.closeWriteChannel();
    if (!python.waitForFinished(60000))
        return QStringLiteral("python3 did not end");
    const QString out = QString::fromUtf8(python.readAllStandardOutput());
    // A nonzero exit, for example when jsonschema cannot be imported, returns stderr instead of an
    // empty string that would read as valid.
    if (python.exitCode() != 0)
        return QStringLiteral("python3 failed: ") + QString::fromUtf8(python.readAllStandardError());
    return out;
}

QString writeCtlConfig(const QString& folder, const ConnectionSettings& c, const QString& fallbacks)
{
    const QString path = QDir(folder).filePath(QStringLiteral("sentinora.ini"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // Port, socket, user, password, fallback passwords and database come from c, and Raiz points
    // at folder/c.
    f.write(QStringLiteral("[Conexao]\nServidor=localhost\nPorta=%1\nSocket=%2\nUsuario=%3\nSenha=%4\n"
                           "SenhasAlternativas=%5\nBanco=%6\n[Sistema]\nRaiz=%7\nDesligar=/bin/false\n")
                .arg(QString::number(c.port), c.socket, c.user, c.password, fallbacks, c.database,
                     QDir(folder).filePath(QStringLiteral("c")))
                .toUtf8());
    return path;
}

} // namespace sentinora::test
