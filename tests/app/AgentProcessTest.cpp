// Runs the built agent as a user would start it, headless: a copy of the
// program with its settings file in a folder of the test's own, the root that
// stands for C: beside it and a runtime folder of its own for the lock.
#include "config/IniFile.h"
#include "core/Errors.h"
#include "helpers/HeartbeatPeer.h"
#include "helpers/Leftovers.h"
#include "helpers/ProcessTable.h"
#include "helpers/TestServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace sentinora;
using namespace sentinora::test;

namespace {

// The first two lines of the refusal a second copy writes on standard error; the test checks that
// its message starts with them.
const QByteArray alreadyRunning =
    "Este programa já está aberto.\nNão posso permitir mais de uma instância aberta.\n";

// A throwaway install: the agent binary copied to app/sentinora in a temporary folder, its
// settings file beside it as app/sentinora.ini, and root, runtime and tmp folders inside the same
// temporary folder.
struct Installation
{
    QTemporaryDir dir;
    // These members are declared after dir, so their paths are built from the temporary folder
    // that already exists; member order matters here.
    QString program = dir.filePath(QStringLiteral("app/sentinora"));
    QString root = dir.filePath(QStringLiteral("c"));
    QString runtime = dir.filePath(QStringLiteral("run"));
    QString tmp = dir.filePath(QStringLiteral("tmp"));

    explicit Installation(const ConnectionSettings& connection = {},
                          const QString& shutdownCommand = QStringLiteral("/bin/false"))
    {
        QDir().mkpath(QFileInfo(program).absolutePath());
        QDir().mkpath(runtime);
        QDir().mkpath(tmp);
        // The runtime folder is made owner-only, as Qt expects of XDG_RUNTIME_DIR.
        QFile::setPermissions(runtime,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // A failed copy throws, so the test stops before starting anything.
        if (!QFile::copy(QStringLiteral(SENTINORA_AGENT_BINARY), program))
            throw Error(QStringLiteral("cannot copy the agent to ") + program);
        IniFile ini(program + QStringLiteral(".ini"));
        ini.setValue(QStringLiteral("Sistema"), QStringLiteral("Raiz"), root);
        // Desligar is the command the agent runs to shut down; the default /bin/false does
        // nothing.
        ini.setValue(QStringLiteral("Sistema"), QStringLiteral("Desligar"), shutdownCommand);
        // Somewhere that answers nothing unless the test names the private server.
        ini.setValue(QStringLiteral("Conexao"), QStringLiteral("Socket"),
                     connection.socket.isEmpty() ? dir.filePath(QStringLiteral("no-server.sock"))
                                                 : connection.socket);
        // The other connection keys are written as given, empty by default, with fallback
        // passwords joined by ';'.
        ini.setValue(QStringLiteral("Conexao"), QStringLiteral("Usuario"), connection.user);
        ini.setValue(QStringLiteral("Conexao"), QStringLiteral("Senha"), connection.password);
        ini.setValue(QStringLiteral("Conexao"), QStringLiteral("SenhasAlternativas"),
                     connection.fallbackPasswords.join(u';'));
        ini.setValue(QStringLiteral("Conexao"), QStringLiteral("Banco"), connection.database);
        ini.save();
    }

    // One key of the settings file.
    void set(const QString& section, const QString& key, const QString& value) const
    {
        // Loads, changes one key and saves, so the keys already there survive.
        IniFile ini(program + QStringLiteral(".ini"));
        ini.load();
        ini.setValue(section, key, value);
        ini.save();
    }

    // Writes content to a path relative to the temporary folder, making its parent folders first;
    // WriteOnly truncates an existing file.
    void put(const QString& relative, const QByteArray& content) const
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
    }

    // `journal`: standard output stands for the journal, as systemd would
    // announce it in JOURNAL_STREAM.
    // `extra`: variables set for this start only.
    std::unique_ptr<QProcess> start(const QStringList& arguments = {}, bool journal = false,
                                    const QProcessEnvironment& extra = {}) const
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Display variables are removed so the agent runs without a window.
        for (const char16_t* name : {u"DISPLAY", u"WAYLAND_DISPLAY", u"QT_QPA_PLATFORM"})
            env.remove(QString::fromUtf16(name));
        // Each install gets its own runtime and temporary folder, so locks and scratch files stay
        // inside the test.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("TMPDIR"), tmp);
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        // extra is inserted last, so its values override the ones above.
        env.insert(extra);
        process->setProcessEnvironment(env);
        // In journal mode a shell sets JOURNAL_STREAM to the device:inode of its own standard
        // output, then execs the agent in its place, so the variable matches the agent's stdout;
        // $0 is the program and $@ the arguments.
        if (journal)
            process->start(QStringLiteral("/bin/sh"),
                           QStringList{QStringLiteral("-c"),
                                       QStringLiteral("JOURNAL_STREAM=$(stat -L -c %d:%i /proc/$$/fd/1) "
                                                      "exec \"$0\" \"$@\""),
                                       program} +
                               arguments);
        else
            process->start(program, arguments);
        // Throws if the program is not running within 10 s.
        if (!process->waitForStarted(10000))
            throw Error(QStringLiteral("the agent did not start"));
        return process;
    }
};

// Waits until the process has printed `text` on standard output.
bool waitForOutput(QProcess& process, QByteArray& seen, const QByteArray& text, int ms = 20000)
{
    // seen keeps what earlier calls read, so a caller can wait for successive texts on one buffer.
    QElapsedTimer timer;
    timer.start();
    // Stops on the text, on the timeout or once the process is no longer running, polling for
    // output every 200 ms.
    while (!seen.contains(text) && timer.elapsed() < ms && process.state() == QProcess::Running) {
        process.waitForReadyRead(200);
        seen += process.readAllStandardOutput();
    }
    return seen.contains(text);
}

// A datagram socket standing for the service manager's notification socket.
class NotifySocket
{
public:
    // The socket is opened in the member initialiser; a failed socket, or a path too long for
    // sun_path together with its terminating zero, becomes an Error.
    explicit NotifySocket(const QString& path) : m_fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (m_fd < 0 || name.size() >= qsizetype(sizeof address.sun_path))
            throw Error(QStringLiteral("no notification socket at ") + path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        // Binding creates the socket file at path; the agent is given that path through
        // NOTIFY_SOCKET.
        if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw Error(QStringLiteral("cannot bind ") + path);
    }
    ~NotifySocket() { ::close(m_fd); }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    // The messages that arrive within `ms`, one after the other.
    QList<QByteArray> receive(int ms)
    {
        QList<QByteArray> messages;
        // One deadline covers the whole call: each poll waits only for the time left, and the call
        // returns at the first poll that times out or fails.
        QDeadlineTimer deadline(ms);
        for (;;) {
            pollfd ready{m_fd, POLLIN, 0};
            const int left = int(deadline.remainingTime());
            if (::poll(&ready, 1, left) <= 0)
                return messages;
            char buffer[4096];
            // Each recv takes one datagram, cut at 4096 bytes.
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n > 0)
                messages.append(QByteArray(buffer, n));
        }
    }

private:
    int m_fd;
};

// Counts exact matches only, so a message with more fields is not counted.
qsizetype countOf(const QList<QByteArray>& messages, const QByteArray& message)
{
    return std::count(messages.begin(), messages.end(), message);
}

} // namespace

// The service and an agent of a desktop session (another runtime folder)
// on one root and one server: the second says who holds them and ends with
// a status that says it did not run.
TEST(AgentProcess, SecondAgentOnTheSameRootAndServerIsRefusedAndTheFirstRunsOn)
{
    ScratchDatabase db(ScratchDatabase::Schema::Empty);
    Installation install(db.settings());
    install.put(QStringLiteral("app/sys.txt"), "localhost\n");

    // The first copy's first log line shows it is past start-up before the second copy tries.
    auto first = install.start();
    QByteArray firstOut;
    ASSERT_TRUE(waitForOutput(*first, firstOut, "EXECUÇÕES\n")) << first->readAllStandardError().constData();

    // A second owner-only runtime folder stands for a desktop session's.
    const QString session = install.dir.filePath(QStringLiteral("session"));
    QDir().mkpath(session);
    QFile::setPermissions(session, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment desktop;
    desktop.insert(QStringLiteral("XDG_RUNTIME_DIR"), session);
    auto second = install.start({}, false, desktop);
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    // The refused start exits normally with code 3; its message names the root, the server's
    // socket and the first copy's pid.
    EXPECT_EQ(second->exitCode(), 3);
    const QString err = QString::fromUtf8(second->readAllStandardError());
    EXPECT_TRUE(err.startsWith(QString::fromUtf8(alreadyRunning) +
                               QStringLiteral("Outro agente já atende a pasta ") + install.root +
                               QStringLiteral(" e o servidor localhost (socket ") + db.settings().socket +
                               QStringLiteral("): pid %1, usuário ").arg(first->processId())))
        << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("\nEle roda sem janela (como serviço)"))) << err.toStdString();
    // Nothing goes to standard output on a refusal.
    EXPECT_TRUE(second->readAllStandardOutput().isEmpty());

    // The first copy goes on: it made its backup folder and connected to the
    // private server, where the mail queue now exists.
    QThread::msleep(300);
    // After 300 ms the first copy is still running.
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_TRUE(QFileInfo::exists(install.root + QStringLiteral("/bkp/aut.txt")));
    EXPECT_EQ(db.admin().query({QStringLiteral("show tables like 'cademail'")}).rowCount(), 1);

    // A copy that died leaves its lock to the next start.
    first->kill();
    first->waitForFinished(10000);
    // The first copy was killed outright, so it released nothing; the third start, in the
    // desktop's runtime folder, must still get past start-up and keep running.
    auto third = install.start({}, false, desktop);
    QByteArray thirdOut;
    EXPECT_TRUE(waitForOutput(*third, thirdOut, "EXECUÇÕES\n")) << third->readAllStandardError().constData();
    EXPECT_EQ(third->state(), QProcess::Running);
    third->kill();
    third->waitForFinished(10000);
}

TEST(AgentProcess, NotTheServerShowsItsMessageAndEnds)
{
    Installation install;
    // The only sys.txt is under the root's bkp folder and says LOCALHOST, and the settings name no
    // server.
    install.put(QStringLiteral("c/bkp/sys.txt"), "LOCALHOST\n");
    auto agent = install.start();
    ASSERT_TRUE(agent->waitForFinished(20000));
    EXPECT_EQ(agent->exitStatus(), QProcess::NormalExit);
    // This case ends normally with code 0 and exactly one line on standard error.
    EXPECT_EQ(agent->exitCode(), 0);
    EXPECT_EQ(agent->readAllStandardError(),
              QByteArray("Este não é o servidor ou banco de dados não encontrado\n"));
    // The activity log's first line, then the agent's own lines.
    const QByteArray out = agent->readAllStandardOutput();
    EXPECT_TRUE(out.startsWith("EXECUÇÕES\nSentinora ")) << out.constData();
    EXPECT_TRUE(out.contains("Sem conexão na partida")) << out.constData();
    // The root's bkp/aut.txt is made even on this path.
    EXPECT_TRUE(QFileInfo::exists(install.root + QStringLiteral("/bkp/aut.txt")));
}

TEST(AgentProcess, FirstLinesNameVersionSettingsServerAndDueTimes)
{
    ScratchDatabase db(ScratchDatabase::Schema::Empty);
    Installation install(db.settings());
    install.put(QStringLiteral("app/sys.txt"), "localhost\n");
    // A shutdown hour is given so that a due time for "desligar" is printed.
    install.put(QStringLiteral("app/desliga.txt"), "22:30:00\n");
    // Settings named on the command line, away from the program.
    const QString settings = install.dir.filePath(QStringLiteral("etc/sentinora.ini"));
    QDir().mkpath(QFileInfo(settings).absolutePath());
    // The settings file is moved away from the program, so only --config can find it.
    ASSERT_TRUE(QFile::rename(install.program + QStringLiteral(".ini"), settings));

    // Journal mode, so the agent's lines carry a priority prefix such as <6>.
    auto agent = install.start({QStringLiteral("--config"), settings}, true);
    QByteArray out;
    ASSERT_TRUE(waitForOutput(*agent, out, "<6>Próxima execução de desligar:"))
        << out.constData() << agent->readAllStandardError().constData();
    // Once the shutdown's due time is out, the agent is killed and what it printed is checked.
    agent->kill();
    agent->waitForFinished(10000);

    const QString text = QString::fromUtf8(out);
    // The version line comes right after the log's first line.
    const QString version = QStringLiteral("<6>Sentinora ") + QString::fromLatin1(SENTINORA_VERSION) + u'\n';
    EXPECT_TRUE(text.startsWith(QStringLiteral("EXECUÇÕES\n") + version)) << out.constData();
    EXPECT_TRUE(text.contains(QStringLiteral("<6>Configuração: ") + settings + u'\n'));
    EXPECT_TRUE(text.contains(QStringLiteral("<6>Conectado: servidor localhost (socket ") +
                              db.settings().socket + QStringLiteral("), banco ") + db.name() + u'\n'))
        << out.constData();
    // Each job's next run is printed as yyyy-MM-dd HH:mm:ss.
    for (const char* job : {"backup", "estoque", "email", "vigia", "suporte", "filiais"})
        EXPECT_TRUE(
            QRegularExpression(
                QStringLiteral("<6>Próxima execução de %1: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\n")
                    .arg(QString::fromLatin1(job)))
                .match(text)
                .hasMatch())
            << job << "\n"
            << out.constData();
    EXPECT_TRUE(text.contains(QStringLiteral(" 22:30:00\n")));
    // The database password does not appear in the output.
    EXPECT_FALSE(text.contains(db.settings().password));
}

TEST(AgentProcess, NoConnectionAtStartEndsWithAStatusAndOneLineWithoutPasswords)
{
    ConnectionSettings nowhere;
    // The passwords share "segredo", so a single search shows that none of them reached standard
    // error.
    nowhere.password = QStringLiteral("segredo-guardado");
    nowhere.fallbackPasswords = {QStringLiteral("segredo-2"), QStringLiteral("segredo-3")};
    Installation install(nowhere); // its socket answers nothing
    install.put(QStringLiteral("app/sys.txt"), "localhost\n");
    auto agent = install.start();
    ASSERT_TRUE(agent->waitForFinished(30000));
    EXPECT_EQ(agent->exitStatus(), QProcess::NormalExit);
    // Any non-zero code, and exactly one newline-terminated line that names the unreachable
    // socket.
    EXPECT_NE(agent->exitCode(), 0);
    const QByteArray err = agent->readAllStandardError();
    EXPECT_EQ(err.count('\n'), 1) << err.constData();
    EXPECT_TRUE(err.endsWith('\n'));
    EXPECT_TRUE(err.startsWith("Não foi possível conectar ao servidor localhost (socket "))
        << err.constData();
    EXPECT_TRUE(err.contains(install.dir.filePath(QStringLiteral("no-server.sock")).toUtf8()));
    EXPECT_FALSE(err.contains("segredo")) << err.constData();
}

TEST(AgentProcess, AnAgentStoppedAcrossTheShutdownSecondStillBacksUpAndShutsDown)
{
    const ShopAccount shop(QStringLiteral("p"));
    const QString shopDb = shop.database();

    // The machine is not shut down: the command only records that it ran.
    QTemporaryDir records;
    const QString shutdownRecord = records.filePath(QStringLiteral("desligou"));
    Installation install(shop.settings(), QStringLiteral("/usr/bin/touch ") + shutdownRecord);
    install.put(QStringLiteral("app/sys.txt"), "localhost\n");
    // The shutdown hour is eight seconds from now, written as HH:mm:ss.
    const QDateTime hour = QDateTime::currentDateTime().addSecs(8);
    install.put(QStringLiteral("app/desliga.txt"), hour.toString(QStringLiteral("HH:mm:ss")).toUtf8() + '\n');

    auto agent = install.start();
    QByteArray out;
    ASSERT_TRUE(waitForOutput(*agent, out, "EXECUÇÕES\n")) << agent->readAllStandardError().constData();
    // Sleeps until the moment, or not at all if it has passed.
    const auto sleepUntil = [](const QDateTime& moment) {
        const qint64 ms = QDateTime::currentDateTime().msecsTo(moment);
        if (ms > 0)
            QThread::msleep(ulong(ms));
    };
    sleepUntil(hour.addSecs(-2));
    // The agent is frozen from two seconds before the hour to two seconds after.
    ASSERT_EQ(::kill(pid_t(agent->processId()), SIGSTOP), 0);
    sleepUntil(hour.addSecs(2)); // no tick can see the shutdown second
    ASSERT_EQ(::kill(pid_t(agent->processId()), SIGCONT), 0);

    QElapsedTimer since;
    since.start();
    // After it resumes, the backup must start within 90 s, and the shutdown command must then
    // leave its record file.
    EXPECT_TRUE(waitForOutput(*agent, out, "Fazendo Backup do Banco: " + shopDb.toUpper().toUtf8(), 90000))
        << out.constData();
    while (!QFileInfo::exists(shutdownRecord) && since.elapsed() < 90000 &&
           agent->state() == QProcess::Running)
        QThread::msleep(250);
    EXPECT_TRUE(QFileInfo::exists(shutdownRecord))
        << out.constData() << agent->readAllStandardError().constData();
    // Timer3 flushed every database before it shut down.
    EXPECT_TRUE(waitForOutput(*agent, out, "flush tables", 5000)) << out.constData();
    agent->kill();
    agent->waitForFinished(10000);
}

// Started from a root shell (no XDG_RUNTIME_DIR) with no download address:
// no warning from Qt about the runtime folder, and one start-up line saying
// the downloads are off.
TEST(AgentProcess, RootShellStartWithDownloadsOff)
{
    ScratchDatabase db(ScratchDatabase::Schema::Empty);
    Installation install(db.settings());
    install.put(QStringLiteral("app/sys.txt"), "localhost\n");
    const QString tmp = install.dir.filePath(QStringLiteral("tmp"));
    QDir().mkpath(tmp);

    QProcess agent;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Unlike Installation::start, this also removes XDG_RUNTIME_DIR.
    for (const char16_t* name : {u"DISPLAY", u"WAYLAND_DISPLAY", u"QT_QPA_PLATFORM", u"XDG_RUNTIME_DIR"})
        env.remove(QString::fromUtf16(name));
    env.insert(QStringLiteral("TMPDIR"), tmp); // where the runtime folder is made
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    agent.setProcessEnvironment(env);
    agent.start(install.program, {});
    ASSERT_TRUE(agent.waitForStarted(10000));
    QByteArray out;
    const QByteArray off = "Downloads de suporte desligados: [Download] Endereco vazio\n";
    EXPECT_TRUE(waitForOutput(agent, out, off)) << out.constData();
    EXPECT_TRUE(waitForOutput(agent, out, "EXECUÇÕES\n")) << out.constData();
    // Half a second more output, so that a repeated "off" line would be counted.
    QThread::msleep(500);
    out += agent.readAllStandardOutput();
    agent.kill();
    agent.waitForFinished(10000);

    // The "off" line appears once, and there is no download failure line.
    EXPECT_EQ(out.count(off), 1) << out.constData();
    EXPECT_FALSE(out.contains("não baixado")) << out.constData();
    const QByteArray err = agent.readAllStandardError();
    // Qt printed no warning about the runtime folder.
    EXPECT_FALSE(err.contains("XDG_RUNTIME_DIR")) << err.constData();
    EXPECT_FALSE(err.contains("QStandardPaths")) << err.constData();
    // Exactly one folder appeared under TMPDIR: the runtime folder made there.
    EXPECT_EQ(QDir(tmp).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
}

// systemctl stop in the middle of the backup: the dump tool ends, its partial
// script and its option file (the password) go, one line says so, and the
// agent ends in time with a status that says it was stopped.
TEST(AgentProcess, StoppedInTheMiddleOfADumpLeavesNothingBehind)
{
    const ShopAccount shop(QStringLiteral("t"));
    Connection root(serverSettings());
    // grande gets two rows in the shop's database before the root connection locks it.
    root.execute({QStringLiteral("CREATE TABLE `%1`.grande (x INT)").arg(shop.database())});
    root.execute({QStringLiteral("INSERT INTO `%1`.grande VALUES (1), (2)").arg(shop.database())});
    // The dump waits on the table's lock after writing the script's start.
    root.execute({QStringLiteral("LOCK TABLES `%1`.grande WRITE").arg(shop.database())});

    QTemporaryDir records;
    const QString shutdownRecord = records.filePath(QStringLiteral("desligou"));
    Installation install(shop.settings(), QStringLiteral("/usr/bin/touch ") + shutdownRecord);
    install.put(QStringLiteral("app/sys.txt"), "localhost\n");
    // The backup before the daily shutdown is the one that starts soonest.
    const QDateTime hour = QDateTime::currentDateTime().addSecs(5);
    install.put(QStringLiteral("app/desliga.txt"), hour.toString(QStringLiteral("HH:mm:ss")).toUtf8() + '\n');
    const QString scripts = install.root + QStringLiteral("/bkp/bkp");
    // Files matching a pattern in a folder, hidden ones included.
    const auto files = [](const QString& folder, const QString& filter) {
        return QDir(folder).entryList({filter}, QDir::Files | QDir::Hidden);
    };

    auto agent = install.start();
    QList<qint64> dumps;
    const QDeadlineTimer deadline(60000);
    // Polls every 50 ms, for up to 60 s, until a dump child exists, the script's .part file is
    // there and the client option file is in the runtime folder.
    while (!deadline.hasExpired() && agent->state() == QProcess::Running &&
           (dumps.isEmpty() || files(scripts, QStringLiteral("*.part")).isEmpty() ||
            files(install.runtime, QStringLiteral("sentinora-client-*")).isEmpty())) {
        QThread::msleep(50);
        // The dump tool may run under either name, so both child lists are joined.
        dumps = childrenNamed(agent->processId(), "mariadb-dump") +
                childrenNamed(agent->processId(), "mysqldump");
    }
    ASSERT_EQ(dumps.size(), 1) << agent->readAllStandardOutput().constData();
    const QStringList parts = files(scripts, QStringLiteral("*.part"));
    ASSERT_EQ(parts.size(), 1);

    QElapsedTimer since;
    since.start();
    // SIGTERM while the dump is blocked; the agent must end on its own within 10 s.
    ASSERT_EQ(::kill(pid_t(agent->processId()), SIGTERM), 0);
    EXPECT_TRUE(agent->waitForFinished(10000)) << "still running 10 s after SIGTERM";
    EXPECT_LT(since.elapsed(), 10000);
    EXPECT_EQ(agent->exitStatus(), QProcess::NormalExit);
    // A normal exit with code 128 + SIGTERM (143 on Linux), not a death by the signal.
    EXPECT_EQ(agent->exitCode(), 128 + SIGTERM);
    // The partial script and the option file are gone, and the dump processes end within 5 s.
    EXPECT_EQ(files(scripts, QStringLiteral("*.part")), QStringList());
    EXPECT_EQ(files(install.runtime, QStringLiteral("sentinora-client-*")), QStringList());
    EXPECT_TRUE(allEnd(dumps, 5000)) << "the dump tool outlived the agent";
    const QString out = QString::fromUtf8(agent->readAllStandardOutput());
    EXPECT_EQ(out.count(QStringLiteral("Encerrado pelo sinal SIGTERM: ")), 1) << out.toStdString();
    // The log names the deleted part file by its full path.
    EXPECT_TRUE(out.contains(QStringLiteral("apagado ") + scripts + u'/' + parts[0])) << out.toStdString();
    // The shutdown command did not run.
    EXPECT_FALSE(QFileInfo::exists(shutdownRecord));
    // Releases the table lock.
    root.execute({QStringLiteral("UNLOCK TABLES")});
}

// An agent killed outright cannot tidy up: the next start does, and leaves
// alone what a run of another process still holds.
TEST(AgentProcess, AStartRemovesWhatAKilledRunLeftAndKeepsWhatALiveRunHolds)
{
    Installation install; // no server: the agent ends after its start
    install.put(QStringLiteral("app/sys.txt"), "localhost\n");
    // Leftovers is given the script, runtime and tmp folders; after the start its abandoned list
    // must be gone and its held list kept.
    const Leftovers leftovers(install.root + QStringLiteral("/bkp/bkp"), install.runtime, install.tmp);

    auto agent = install.start();
    ASSERT_TRUE(agent->waitForFinished(30000));
    const QString out = QString::fromUtf8(agent->readAllStandardOutput());
    EXPECT_EQ(Leftovers::existing(leftovers.abandoned), QStringList()) << out.toStdString();
    EXPECT_EQ(Leftovers::existing(leftovers.held), leftovers.held);
    // One line per removed item in the agent's wording: files at 0, 1 and 3, a verification folder
    // at 2.
    for (const QString& line :
         {QStringLiteral("Apagado arquivo incompleto: ") + leftovers.abandoned[0],
          QStringLiteral("Apagado arquivo incompleto: ") + leftovers.abandoned[1],
          QStringLiteral("Apagada pasta de verificação abandonada: ") + leftovers.abandoned[2],
          QStringLiteral("Apagado arquivo incompleto: ") + leftovers.abandoned[3]})
        EXPECT_TRUE(out.contains(line + u'\n')) << line.toStdString() << "\n" << out.toStdString();
}

// As a systemd service of Type=notify with a watchdog: ready only once it
// is connected, a keep-alive on every clock tick of a live loop, none from
// a frozen one; a start that cannot connect never says ready.
TEST(AgentProcess, TellsTheServiceManagerItIsReadyAndAlive)
{
    ScratchDatabase db(ScratchDatabase::Schema::Empty);
    Installation install(db.settings());
    install.put(QStringLiteral("app/sys.txt"), "localhost\n");
    // The fake manager's socket is bound before the agent starts, so no notification is lost.
    NotifySocket manager(install.dir.filePath(QStringLiteral("notify")));
    QProcessEnvironment service;
    service.insert(QStringLiteral("NOTIFY_SOCKET"), install.dir.filePath(QStringLiteral("notify")));
    // A keep-alive at most every 2/3 s: one per tick.
    service.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("2000000"));

    auto agent = install.start({}, false, service);
    QList<QByteArray> messages;
    // Collects messages in 500 ms slices, for up to 20 s, until one starts with READY=1.
    for (QDeadlineTimer deadline(20000);
         !std::any_of(messages.begin(), messages.end(),
                      [](const QByteArray& m) { return m.startsWith("READY=1\n"); }) &&
         !deadline.hasExpired();)
        messages += manager.receive(500);
    const auto ready = std::find_if(messages.begin(), messages.end(),
                                    [](const QByteArray& m) { return m.startsWith("READY=1\n"); });
    ASSERT_NE(ready, messages.end()) << agent->readAllStandardError().constData();
    // The ready message carries the waiting status.
    EXPECT_EQ(*ready, QByteArray("READY=1\nSTATUS=Aguardando a próxima tarefa"));

    // At least two keep-alives in 3.5 s while the agent runs.
    EXPECT_GE(countOf(manager.receive(3500), "WATCHDOG=1"), 2);
    ::kill(pid_t(agent->processId()), SIGSTOP);
    manager.receive(300); // what was under way
    // Frozen for 3 s: no keep-alive.
    EXPECT_EQ(countOf(manager.receive(3000), "WATCHDOG=1"), 0);
    ::kill(pid_t(agent->processId()), SIGCONT);
    // Resumed: keep-alives come back within 3 s.
    EXPECT_GE(countOf(manager.receive(3000), "WATCHDOG=1"), 1);
    agent->kill();
    agent->waitForFinished(10000);

    // A second install with no server, given the same watchdog setting; its start must fail with
    // code 1.
    Installation unreachable;
    unreachable.put(QStringLiteral("app/sys.txt"), "localhost\n");
    NotifySocket waiting(unreachable.dir.filePath(QStringLiteral("notify")));
    service.insert(QStringLiteral("NOTIFY_SOCKET"), unreachable.dir.filePath(QStringLiteral("notify")));
    auto failed = unreachable.start({}, false, service);
    ASSERT_TRUE(failed->waitForFinished(60000));
    EXPECT_EQ(failed->exitCode(), 1);
    // Nothing that arrived contains READY=1.
    for (const QByteArray& message : waiting.receive(200))
        EXPECT_FALSE(message.contains("READY=1")) << message.constData();
}

// A junk state file, settings it cannot use and a desliga.txt without an
// hour: each said once at start, the state file kept beside and rebuilt.
TEST(AgentProcess, ADamagedStateFileAndSettingsNotUnderstoodAreSaid)
{
    ScratchDatabase db(ScratchDatabase::Schema::Empty);
    Installation install(db.settings());
    install.put(QStringLiteral("app/sys.txt"), "localhost\n");
    // "21:30" has no seconds, which desliga.txt needs.
    install.put(QStringLiteral("app/desliga.txt"), "21:30\n");
    // A state file cut off in the middle of its JSON.
    install.put(QStringLiteral("c/estado.json"), "{\"jobs\": {\"backup\"");
    IniFile ini(install.program + QStringLiteral(".ini"));
    ini.load();
    // An integer key given a time, and an hour the parser does not accept.
    ini.setValue(QStringLiteral("QtdeHorasBKP"), QStringLiteral("HorasBKP"), QStringLiteral("06:30"));
    ini.setValue(QStringLiteral("Verificacao"), QStringLiteral("Hora"), QStringLiteral("3h"));
    ini.save();

    auto agent = install.start({}, true);
    QByteArray out;
    ASSERT_TRUE(waitForOutput(*agent, out, "<6>Próxima execução de desligar:"))
        << out.constData() << agent->readAllStandardError().constData();
    agent->kill();
    agent->waitForFinished(10000);

    const QString text = QString::fromUtf8(out);
    // Each warning appears exactly once with its <4> prefix; program.section(u'/', 0, -2) is the
    // program's folder, where desliga.txt lives.
    for (const QString& line :
         {QStringLiteral(
              "<4>Configuração: [QtdeHorasBKP] HorasBKP=\"06:30\" não é um número inteiro; usado o "
              "padrão 6\n"),
          QStringLiteral(
              "<4>Configuração: [Verificacao] Hora=\"3h\" não é uma hora (HH:MM); verificação diária "
              "dos backups desligada\n"),
          QStringLiteral("<4>") + install.program.section(u'/', 0, -2) +
              QStringLiteral(
                  "/desliga.txt: \"21:30\" não é uma hora no formato HH:MM:SS; nenhum desligamento "
                  "agendado\n"),
          QStringLiteral("<6>Próxima execução de desligar: não agendada\n")})
        EXPECT_EQ(text.count(line), 1) << line.toStdString() << "\n" << out.constData();
    // The damaged state file is reported once, as an error with <3>.
    EXPECT_EQ(text.count(QStringLiteral("<3>Arquivo de estado danificado (")), 1) << out.constData();
    // The damaged file is kept beside the new one under a name starting estado.json.danificado-,
    // with its bytes unchanged.
    const QStringList kept =
        QDir(install.root).entryList({QStringLiteral("estado.json.danificado-*")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    QFile keptFile(install.root + u'/' + kept[0]);
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptFile.readAll(), QByteArray("{\"jobs\": {\"backup\""));
}

namespace {

// A backup pass a few seconds from now: the one before the daily shutdown
// (its command only records that it ran). Returns the hour.
QDateTime backupSoon(const Installation& install, int seconds = 4)
{
    install.put(QStringLiteral("app/sys.txt"), "localhost\n");
    // The hour is written to the second, and the caller can compare a job's start with the
    // returned value.
    const QDateTime hour = QDateTime::currentDateTime().addSecs(seconds);
    install.put(QStringLiteral("app/desliga.txt"), hour.toString(QStringLiteral("HH:mm:ss")).toUtf8() + '\n');
    return hour;
}

quint16 freePort()
{
    // Listening without a port lets the system pick a free one; the probe closes when it goes out
    // of scope, leaving that port for the exporter.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// GET http://127.0.0.1:port/metrics with a plain socket: the whole answer's body.
QByteArray scrape(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(2000))
        return {};
    // HTTP/1.0, so the server closes the connection after its answer, which ends the read loop.
    socket.write("GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray answer;
    const QDeadlineTimer deadline(10000);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(200);
        answer += socket.readAll();
    }
    // One last read after the connection has closed.
    answer += socket.readAll();
    const qsizetype body = answer.indexOf("\r\n\r\n");
    // Everything after the first blank line is the body; an answer without one gives an empty
    // body.
    return body < 0 ? QByteArray() : answer.mid(body + 4);
}

} // namespace

// The metrics through the real collector: the agent backs up the shop, Debian's
// node exporter (on a loopback port of its own) reads the agent's file from
// its text-file folder, and each database's backup time it serves is the
// one its manifest gives. promtool accepts the file the agent wrote.
TEST(AgentProcess, MetricsScrapedFromTheNodeExporterMatchTheManifests)
{
    const QString exporterProgram =
        QStandardPaths::findExecutable(QStringLiteral("prometheus-node-exporter"));
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    ASSERT_FALSE(exporterProgram.isEmpty()) << "Debian's prometheus-node-exporter is not installed";
    ASSERT_FALSE(promtool.isEmpty()) << "promtool (Debian's prometheus) is not installed";

    const ShopAccount shop(QStringLiteral("n"));
    QTemporaryDir records;
    Installation install(shop.settings(),
                         QStringLiteral("/usr/bin/touch ") + records.filePath(QStringLiteral("d")));
    const QString textfiles = install.dir.filePath(QStringLiteral("node-exporter"));
    QDir().mkpath(textfiles);
    // Metricas points the agent at the folder the exporter's textfile collector will read.
    install.set(QStringLiteral("Monitoramento"), QStringLiteral("Metricas"), textfiles);
    backupSoon(install);

    auto agent = install.start();
    QByteArray out;
    ASSERT_TRUE(waitForOutput(*agent, out, "Tarefa backup: ", 120000))
        << out.constData() << agent->readAllStandardError().constData();
    const QString file = textfiles + QStringLiteral("/sentinora.prom");
    // Rewritten once the job's end is in the state file.
    const QByteArray sample =
        "sentinora_backup_newest_good_timestamp_seconds{database=\"" + shop.database().toUtf8() + "\"}";
    const QByteArray ended = "sentinora_job_runs_total{task=\"backup\"} 1";
    // Reads the file every 100 ms, for up to 20 s, until it holds both the shop database's
    // newest-backup sample and a backup run count of 1.
    const QDeadlineTimer written(20000);
    QByteArray text;
    while (!(text.contains(sample) && text.contains(ended)) && !written.hasExpired()) {
        QThread::msleep(100);
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            text = f.readAll();
    }
    ASSERT_TRUE(text.contains(sample)) << text.constData() << out.constData();
    EXPECT_TRUE(text.contains(ended)) << text.constData();
    // Others may read the file but not write it.
    EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::ReadOther);
    EXPECT_FALSE(text.contains(shop.settings().password.toUtf8()));

    // promtool check metrics reads the text on standard input; exit code 0 means it was accepted.
    QProcess check;
    check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    ASSERT_TRUE(check.waitForStarted(10000));
    check.write(text);
    check.closeWriteChannel();
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().constData()
                                   << check.readAllStandardError().constData();

    const quint16 port = freePort();
    QProcess exporter;
    // Only the textfile collector runs, on the agent's folder and a loopback port.
    exporter.start(exporterProgram,
                   {QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(port),
                    QStringLiteral("--collector.disable-defaults"), QStringLiteral("--collector.textfile"),
                    QStringLiteral("--collector.textfile.directory=") + textfiles});
    ASSERT_TRUE(exporter.waitForStarted(10000));
    QByteArray scraped;
    const QDeadlineTimer up(20000);
    // Scrapes every 200 ms until the agent's build info shows up.
    while (!scraped.contains("sentinora_build_info") && !up.hasExpired() &&
           exporter.state() == QProcess::Running) {
        QThread::msleep(200);
        scraped = scrape(port);
    }
    ASSERT_TRUE(scraped.contains("sentinora_build_info")) << exporter.readAllStandardError().constData();
    EXPECT_TRUE(scraped.contains("node_textfile_mtime_seconds{file=")) << scraped.constData();
    // Taken while the exporter runs, and checked after it is stopped.
    const bool scrapeError = !scraped.contains("\nnode_textfile_scrape_error 0\n");

    // Each backup's manifest against the time the collector serves.
    const QString folder = install.root + QStringLiteral("/bkp/bkp");
    const QStringList manifests = QDir(folder).entryList({QStringLiteral("*.manifest.json")}, QDir::Files);
    ASSERT_FALSE(manifests.isEmpty()) << out.constData();
    // Each manifest gives banco and inicio; the timestamp served for that database must be within
    // 60 s of inicio.
    for (const QString& name : manifests) {
        QFile f(folder + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QJsonObject manifest = QJsonDocument::fromJson(f.readAll()).object();
        const QString database = manifest.value(QStringLiteral("banco")).toString();
        const QDateTime start =
            QDateTime::fromString(manifest.value(QStringLiteral("inicio")).toString(), Qt::ISODateWithMs);
        const QRegularExpression line(
            QStringLiteral("^sentinora_backup_newest_good_timestamp_seconds\\{database=\"%1\"\\} (\\S+)$")
                .arg(QRegularExpression::escape(database)),
            QRegularExpression::MultilineOption);
        const QRegularExpressionMatch found = line.match(QString::fromUtf8(scraped));
        ASSERT_TRUE(found.hasMatch()) << database.toStdString() << "\n" << scraped.constData();
        const double served = found.captured(1).toDouble();
        EXPECT_LE(std::abs(served - double(start.toSecsSinceEpoch())), 60.0)
            << database.toStdString() << ": served " << served << ", manifest " << start.toSecsSinceEpoch();
    }
    exporter.terminate();
    exporter.waitForFinished(10000);
    EXPECT_FALSE(scrapeError) << exporter.readAllStandardError().constData();
    agent->kill();
    agent->waitForFinished(10000);
}

// The heartbeat against a loopback service: a backup pass that ends well
// pings URL/start then URL; one that fails (no dump tool on the PATH) pings
// URL/start then URL/fail with the end of its log, without a password; and a
// service that accepts and never answers delays no job: the pass starts at
// its hour and ends, and the agent says the failure once.
TEST(AgentProcess, HeartbeatSeesStartSuccessAndFailureAndASilentServiceHoldsNoJob)
{
    const ShopAccount shop(QStringLiteral("h"));
    // Strips the peer's base path from each request, leaving "/start", "/fail" or an empty string
    // for the base URL itself.
    const auto paths = [](const HeartbeatPeer& peer, const QList<QJsonObject>& requests) {
        const QString base = QUrl(peer.url()).path();
        QStringList found;
        for (const QJsonObject& r : requests)
            found.append(r.value(QStringLiteral("path")).toString().mid(base.size()));
        return found;
    };
    {
        // A peer that answers: a pass that succeeds pings /start, then the base URL.
        const HeartbeatPeer peer;
        Installation install(shop.settings(), QStringLiteral("/bin/true"));
        install.set(QStringLiteral("Monitoramento"), QStringLiteral("Aviso"), peer.url());
        backupSoon(install);
        auto agent = install.start();
        QByteArray out;
        ASSERT_TRUE(waitForOutput(*agent, out, "Tarefa backup: concluída", 120000)) << out.constData();
        EXPECT_EQ(paths(peer, peer.waitFor(2, 10000)), (QStringList{QStringLiteral("/start"), QString()}))
            << out.constData();
        agent->kill();
        agent->waitForFinished(10000);
    }
    {
        const HeartbeatPeer peer;
        Installation install(shop.settings(), QStringLiteral("/bin/true"));
        install.set(QStringLiteral("Monitoramento"), QStringLiteral("Aviso"), peer.url());
        backupSoon(install);
        // PATH holds only the empty tmp folder, so no dump tool is found and the pass fails.
        QProcessEnvironment noTools;
        noTools.insert(QStringLiteral("PATH"), install.tmp);
        auto agent = install.start({}, false, noTools);
        QByteArray out;
        ASSERT_TRUE(waitForOutput(*agent, out, "Tarefa backup: ", 120000)) << out.constData();
        const QList<QJsonObject> got = peer.waitFor(2, 10000);
        ASSERT_EQ(paths(peer, got), (QStringList{QStringLiteral("/start"), QStringLiteral("/fail")}))
            << out.constData();
        // The fail ping's body carries the end of the log, which names the dump tool and must not
        // hold the password.
        const QString body = got[1].value(QStringLiteral("body")).toString();
        EXPECT_TRUE(body.contains(QStringLiteral("mariadb-dump")) ||
                    body.contains(QStringLiteral("mysqldump")))
            << body.toStdString();
        EXPECT_FALSE(body.contains(shop.settings().password)) << body.toStdString();
        agent->kill();
        agent->waitForFinished(10000);
    }
    {
        const HeartbeatPeer peer(true);
        Installation install(shop.settings(), QStringLiteral("/bin/true"));
        install.set(QStringLiteral("Monitoramento"), QStringLiteral("Aviso"), peer.url());
        const QDateTime hour = backupSoon(install);
        auto agent = install.start();
        QByteArray out;
        ASSERT_TRUE(waitForOutput(*agent, out, "Tarefa backup: concluída", 120000)) << out.constData();
        // Its start is the hour, not the hour plus the start ping's wait.
        QFile state(install.root + QStringLiteral("/estado.json"));
        ASSERT_TRUE(state.open(QIODevice::ReadOnly));
        const QJsonObject backup = QJsonDocument::fromJson(state.readAll())
                                       .object()
                                       .value(QStringLiteral("jobs"))
                                       .toObject()
                                       .value(QStringLiteral("backup"))
                                       .toObject();
        // The start time is read from the backup entry of the state file.
        const QDateTime start =
            QDateTime::fromString(backup.value(QStringLiteral("start")).toString(), Qt::ISODate);
        EXPECT_LT(hour.secsTo(start), 4) << "the backup waited for the heartbeat";
        // The failed ping is reported, the peer still received both requests, the agent keeps
        // running and the line appears only once.
        EXPECT_TRUE(waitForOutput(*agent, out, "Aviso de execução para http://127.0.0.1:", 20000))
            << out.constData();
        EXPECT_EQ(peer.waitFor(2, 20000).size(), 2);
        EXPECT_EQ(agent->state(), QProcess::Running);
        EXPECT_EQ(QString::fromUtf8(out).count(QStringLiteral("Aviso de execução para")), 1)
            << out.constData();
        // The token string must not appear in the agent's output.
        EXPECT_FALSE(out.contains("3f6c1e2a")) << "the address's token was logged";
        agent->kill();
        agent->waitForFinished(10000);
    }
}
