// sentinoractl's exit status tells whether every step of the job did its
// work: a failure the job went on from still makes it 1, with the error on
// standard error.
#include "CtlRunner.h"
#include "core/Errors.h"
#include "helpers/ShopBuilder.h"
#include "helpers/TestServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

namespace {

// Waits until a statement of `user` waits for a table lock; false after 30 s.
bool waitsForLock(Connection& root, const QString& user)
{
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        const ResultSet rows = root.query(
            {u"SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER=:u AND STATE LIKE '%lock%'"_s},
            {{u"u"_s, user}});
        if (rows.value(0, 0).toInt() > 0)
            return true;
        QThread::msleep(50);
    }
    return false;
}

// The server goes away for the job's account while a statement of the job
// waits: its sessions are killed and it can no longer log in.
void serverGoneWhileBlocked(Connection& root, const QString& user)
{
    ASSERT_TRUE(waitsForLock(root, user));
    const ResultSet sessions =
        root.query({u"SELECT ID FROM information_schema.PROCESSLIST WHERE USER=:u"_s}, {{u"u"_s, user}});
    root.execute({u"DROP USER '"_s + user + u"'@'localhost'"_s});
    for (int i = 0; i < sessions.rowCount(); ++i) {
        try {
            root.execute({u"KILL "_s + sessions.value(i, 0).toString()});
        } catch (const Error&) {
        }
    }
}

} // namespace

TEST(SentinoractlExitStatus, AnyFailureOfTheJobMakesItOne)
{
    struct Case
    {
        const char* what;
        QString job;
        std::function<void(ShopBuilder&, const QString& root)> prepare;
        bool blockThenGo; // the job's tables are locked until its account is gone
        int exitCode;
        QString err;
    };
    const Case cases[] = {
        {"a clean stock run", u"estoque"_s, {}, false, 0, {}},
        {"backup into a folder that cannot be made", u"backup"_s,
         [](ShopBuilder&, const QString& root) {
             QDir().mkpath(root + u"/bkp"_s);
             QFile file(root + u"/bkp/bkp"_s); // a file where the backup folder should be
             file.open(QIODevice::WriteOnly);
         },
         false, 1, u"Não foi possível criar a pasta "_s},
        {"a product whose stock does not fit its column", u"estoque"_s,
         [](ShopBuilder& shop, const QString&) {
             const QDate day = QDate::currentDate().addDays(-2);
             for (int i = 0; i < 3; ++i)
                 shop.purchase({.date = day, .time = QTime(9, i), .items = {{1, 99999999999.0}}});
         },
         false, 1, u"CONFERENCIA ESTOQUE não concluída: "_s},
        {"the server goes away during the branch stock",
         u"filiais"_s,
         {},
         true,
         1,
         u"CONFERENCIA ESTOQUE FILIAIS não concluída: "_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDatabase scratch;
        Connection& admin = scratch.admin();
        ShopBuilder shop(admin);
        shop.company(1, u"12.345.678/0001-00"_s);
        shop.supplier(1);
        shop.product(1, {.qtestoque = 5, .quota = 5});
        shop.branchStock(1, 1, 5);
        TestUser user(u"senha"_s, scratch.name());
        QTemporaryDir dir(qEnvironmentVariable("SENTINORA_TEST_TMP", QDir::tempPath()) + u"/exit-XXXXXX"_s);
        const QString config = writeCtlConfig(dir.path(), user.settings(u"senha"_s, scratch.name()));
        if (c.prepare)
            c.prepare(shop, dir.filePath(u"c"_s));
        Connection root(serverSettings());
        Connection locker(serverSettings()); // a session under LOCK TABLES reads no other table
        if (c.blockThenGo)
            locker.execute({u"LOCK TABLES `%1`.estoquef WRITE"_s.arg(scratch.name())});

        const CtlRun run = runSentinoractl({u"--config"_s, config, c.job}, {}, [&](QProcess&) {
            if (!c.blockThenGo)
                return;
            serverGoneWhileBlocked(root, user.name());
            locker.execute({u"UNLOCK TABLES"_s});
        });

        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        if (c.err.isEmpty())
            EXPECT_EQ(run.err, QString());
        else
            EXPECT_TRUE(run.err.contains(c.err)) << run.err.toStdString();
    }
}
