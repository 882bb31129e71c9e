/*
 * Checks how a session starts. `SingleInstance` gives one lock per root folder and database
 * server, and a refused start learns the holder's pid, user, start time and server to build its
 * refusal message. That start can ask the holder over a socket under `XDG_RUNTIME_DIR` to show its
 * window. `displaymode::isHeadless` decides from environment variables whether any window could be
 * seen. `acquire` comes before `holder`, `refusalMessage` and `askHolderToShowWindow`, and the
 * holder must call `offerWindow` before anyone can ask it.
 */
#include "app/DisplayMode.h"
#include "app/SingleInstance.h"
#include "config/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

using namespace sentinora;

TEST(Session, OneAgentPerRootAndServerAndTheRefusedOneSaysWhoHoldsIt)
{
    QTemporaryDir dir;
    // The folder does not exist yet; `acquire` creates it.
    const QString root = dir.filePath(QStringLiteral("c")); // made by the first start
    ConnectionSettings server;
    server.socket = QStringLiteral("/run/mysqld/mysqld.sock");
    // A fixed time lets the message text below be matched exactly.
    const QDateTime since(QDate(2025, 6, 2), QTime(9, 30, 5));

    auto first = std::make_unique<SingleInstance>(root, server);
    ASSERT_EQ(first->acquire(since), SingleInstance::Outcome::Acquired) << first->problem().toStdString();
    SingleInstance second(root, server);
    // A second object in the same process is refused too, so `holder().pid` is this process's own
    // pid.
    ASSERT_EQ(second.acquire(since.addSecs(60)), SingleInstance::Outcome::Held);
    EXPECT_EQ(second.holder().pid, qint64(::getpid()));
    EXPECT_EQ(second.holder().since, since);
    EXPECT_FALSE(second.holder().user.isEmpty());
    EXPECT_EQ(second.holder().server, QStringLiteral("localhost (socket /run/mysqld/mysqld.sock)"));
    // Returns false within 500 ms, because `first` never called `offerWindow`.
    EXPECT_FALSE(second.askHolderToShowWindow(500)); // the holder has no window
    const QString message = second.refusalMessage(false);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Este programa já está aberto.\rNão posso permitir mais de "
                                                  "uma instância aberta.\rOutro agente já atende a pasta ") +
                                   root))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral(": pid %1, usuário ").arg(::getpid())))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral(", desde 2025-06-02 09:30:05.\rEle roda sem janela")))
        << message.toStdString();

    // Another server, or another root, is another shop.
    ConnectionSettings other = server;
    // A different socket makes a different server, and so a separate lock.
    other.socket = QStringLiteral("/run/outro.sock");
    SingleInstance otherServer(root, other);
    EXPECT_EQ(otherServer.acquire(since), SingleInstance::Outcome::Acquired);
    SingleInstance otherRoot(dir.filePath(QStringLiteral("d")), server);
    EXPECT_EQ(otherRoot.acquire(since), SingleInstance::Outcome::Acquired);

    // Where no lock can be made, nobody can tell: that is a failure, said.
    QFile blocker(dir.filePath(QStringLiteral("arquivo")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    // A regular file stands where the parent folder of the root would have to be made, so no lock
    // can be created.
    SingleInstance nowhere(dir.filePath(QStringLiteral("arquivo/c")), server);
    EXPECT_EQ(nowhere.acquire(since), SingleInstance::Outcome::Failed);
    EXPECT_FALSE(nowhere.problem().isEmpty());

    // Its end lets the next one in.
    first.reset();
    SingleInstance third(root, server);
    EXPECT_EQ(third.acquire(since), SingleInstance::Outcome::Acquired);
}

TEST(Session, ARefusedStartOpensTheWindowOfTheRunningOne)
{
    QTemporaryDir dir;
    const QString runtime = dir.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    // Owner-only permissions, as a runtime folder is expected to have.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    // Restores the variable even when an assertion below ends the test early.
    const auto restore = qScopeGuard([&before] { qputenv("XDG_RUNTIME_DIR", before); });
    ConnectionSettings server;
    SingleInstance first(dir.filePath(QStringLiteral("c")), server);
    ASSERT_EQ(first.acquire(QDateTime::currentDateTime()), SingleInstance::Outcome::Acquired);
    int shown = 0;
    // The callback runs when a second instance asks, on this thread's event loop.
    first.offerWindow([&shown] { ++shown; });

    SingleInstance second(dir.filePath(QStringLiteral("c")), server);
    ASSERT_EQ(second.acquire(QDateTime::currentDateTime()), SingleInstance::Outcome::Held);
    EXPECT_TRUE(second.holder().windowSocket.startsWith(runtime))
        << second.holder().windowSocket.toStdString();
    // The holder answers from its event loop; the asker waits on its own thread.
    bool answered = false;
    // The holder answers only while this thread processes events, so the asker must wait on
    // another thread; a blocking ask here would never be answered.
    std::unique_ptr<QThread> asker(QThread::create([&] { answered = second.askHolderToShowWindow(5000); }));
    asker->start();
    while (!asker->isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(answered);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(
        second.refusalMessage(true).endsWith(QStringLiteral("\rA janela do agente em execução foi aberta.")));
}
TEST(Session, HeadlessWhenNobodyCouldSeeAWindow)
{
    const struct
    {
        const char16_t* display;
        const char16_t* wayland;
        const char16_t* platform;
        bool headless;
    } cases[] = {
        {u"", u"", u"", true},       {u":0", u"", u"", false},         {u"", u"wayland-0", u"", false},
        {u":0", u"", u"xcb", false}, {u":0", u"", u"offscreen", true}, // a box there could never be closed
        {u"", u"", u"xcb", true},
    };
    // A fresh environment for each case means nothing is inherited from the real process
    // environment.
    for (const auto& c : cases) {
        QProcessEnvironment env;
        const auto set = [&env](const char16_t* name, const char16_t* value) {
            // An empty value in the table means the variable is left unset, not set to an empty
            // string.
            if (*value)
                env.insert(QString::fromUtf16(name), QString::fromUtf16(value));
        };
        set(u"DISPLAY", c.display);
        set(u"WAYLAND_DISPLAY", c.wayland);
        set(u"QT_QPA_PLATFORM", c.platform);
        EXPECT_EQ(displaymode::isHeadless(env), c.headless)
            << QString::fromUtf16(c.display).toStdString() << "|"
            << QString::fromUtf16(c.wayland).toStdString() << "|"
            << QString::fromUtf16(c.platform).toStdString();
    }
}
