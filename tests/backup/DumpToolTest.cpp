// The dump tool against the private server: a dump that stops advancing ends.
#include "backup/DumpTool.h"

#include "core/Errors.h"
#include "db/Connection.h"
#include "helpers/TestServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

TEST(DumpTool, ADumpThatStopsAdvancingIsEndedAndFailsNamingTheDatabase)
{
    ScratchDatabase scratch;
    Connection root(serverSettings());
    root.execute({u"CREATE TABLE `%1`.travada (x INT)"_s.arg(scratch.name())});
    // The dump waits on this lock for as long as the session holds it.
    root.execute({u"LOCK TABLES `%1`.travada WRITE"_s.arg(scratch.name())});
    QTemporaryDir dir;
    const QString script = dir.filePath(u"travada.sql"_s);
    const DumpTool tool(DumpTool::find(), scratch.settings(), 2);

    QElapsedTimer took;
    took.start();
    try {
        tool.dump(scratch.name(), script, [](int) {});
        ADD_FAILURE() << "the dump of a locked table did not fail";
    } catch (const Error& error) {
        EXPECT_TRUE(error.message().contains(u" sem avançar por 2 s; backup de "_s))
            << error.message().toStdString();
        EXPECT_TRUE(error.message().contains(scratch.name())) << error.message().toStdString();
    }
    EXPECT_LT(took.elapsed(), 20000);
    root.execute({u"UNLOCK TABLES"_s});
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty()) << "a stalled dump leaves no file";
}
