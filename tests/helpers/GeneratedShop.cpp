/*
 * Runs the shop generator and saves its SQL output to a temporary file. It then runs that script
 * on a fresh connection to the given database, throwing Error when the generator fails or the file
 * cannot be written.
 */
#include "GeneratedShop.h"

#include "TestServer.h"
#include "core/Errors.h"
#include "db/Connection.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryFile>

using namespace Qt::StringLiterals;

namespace sentinora::test {

void loadGeneratedShop(const QString& database, const QStringList& arguments)
{
    QProcess generator;
    generator.start(QStringLiteral(SENTINORA_BINARY_DIR "/bench/sentinora-shopgen"), arguments);
    // Waits up to two minutes; a crash, a timeout or a nonzero exit all throw with the generator's
    // standard error.
    if (!generator.waitForFinished(120000) || generator.exitStatus() != QProcess::NormalExit ||
        generator.exitCode() != 0)
        throw Error(u"sentinora-shopgen failed: "_s +
                    QString::fromLocal8Bit(generator.readAllStandardError()));

    // SENTINORA_TEST_TMP, when set and not empty, replaces the system temporary folder.
    const QString folder = qEnvironmentVariableIsEmpty("SENTINORA_TEST_TMP")
                               ? QDir::tempPath()
                               : qEnvironmentVariable("SENTINORA_TEST_TMP");
    QTemporaryFile script(folder + u"/shopgen-XXXXXX.sql"_s);
    if (!script.open())
        throw Error(u"cannot write "_s + script.fileName());
    script.write(generator.readAllStandardOutput());
    script.close();

    ConnectionSettings settings = serverSettings();
    settings.database = database;
    Connection loader(settings);
    runSqlFile(loader, script.fileName());
}

} // namespace sentinora::test
