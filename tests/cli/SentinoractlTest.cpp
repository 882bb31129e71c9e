// Runs the real sentinoractl binary, as an operator or cron would.
#include "CtlRunner.h"
#include "core/RegionalFormats.h"
#include "helpers/TestServer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sentinora;
using namespace sentinora::test;

TEST(Sentinoractl, ConnectsAndTellsWhereItIs)
{
    ScratchDatabase scratch(ScratchDatabase::Schema::Empty);
    QTemporaryDir dir;
    ConnectionSettings c = scratch.settings();
    const QString good = c.password;
    c.password = QStringLiteral("errada");
    // Only the fallback password works: the connect sequence finds it.
    const CtlRun run = runSentinoractl({QStringLiteral("--config"),
                                        writeCtlConfig(dir.path(), c, QStringLiteral("x;") + good),
                                        QStringLiteral("conectar")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("Servidor: localhost\nBanco: ") + scratch.name() + u'\n');
    EXPECT_FALSE(run.out.contains(good));
    EXPECT_FALSE(run.err.contains(good));
}

TEST(Sentinoractl, ExitStatusTellsWhatWentWrong)
{
    ScratchDatabase scratch(ScratchDatabase::Schema::Empty);
    QTemporaryDir dir;
    ConnectionSettings refused = scratch.settings();
    refused.password = QStringLiteral("errada");
    const QString refusedConfig = writeCtlConfig(dir.path(), refused);
    const QString noRootConfig = dir.filePath(QStringLiteral("sem-raiz.ini"));
    {
        QFile f(noRootConfig);
        f.open(QIODevice::WriteOnly);
        f.write("[Sistema]\nRaiz=\n");
    }

    const struct
    {
        QStringList args;
        int exitCode;
        QString errContains;
    } cases[] = {
        {{}, 2, QStringLiteral("Uso:")},
        {{QStringLiteral("desconhecida")}, 2, QStringLiteral("Tarefa desconhecida: desconhecida")},
        {{QStringLiteral("--config"), dir.filePath(QStringLiteral("nao-existe.ini")),
          QStringLiteral("conectar")},
         2,
         QStringLiteral("arquivo de configuração")},
        {{QStringLiteral("--nada"), QStringLiteral("conectar")}, 2, QStringLiteral("nada")},
        // An empty or relative root would put the backups under / or the current folder.
        {{QStringLiteral("--config"), noRootConfig, QStringLiteral("conectar")}, 2, QStringLiteral("Raiz")},
        {{QStringLiteral("--config"), refusedConfig, QStringLiteral("--root"), QStringLiteral("c"),
          QStringLiteral("conectar")},
         2,
         QStringLiteral("Raiz")},
        {{QStringLiteral("--config"), refusedConfig, QStringLiteral("conectar")},
         1,
         QStringLiteral("Não foi possível conectar ao servidor localhost")},
    };
    for (const auto& k : cases) {
        const CtlRun run = runSentinoractl(k.args);
        EXPECT_EQ(run.exitCode, k.exitCode)
            << k.args.join(u' ').toStdString() << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(k.errContains)) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    }
}

// A failed connect says why in the server's own words for the stored
// password (a fallback's refusal would hide it) and where it knocked.
TEST(Sentinoractl, AFailedConnectGivesTheServersAnswerAndWhere)
{
    ScratchDatabase scratch(ScratchDatabase::Schema::Empty);
    QTemporaryDir dir;
    ConnectionSettings missing = scratch.settings();
    missing.database = scratch.name() + QStringLiteral("_nao_ha");
    ConnectionSettings refused = scratch.settings();
    refused.password = QStringLiteral("errada");
    ConnectionSettings noSocket = scratch.settings();
    noSocket.socket = dir.filePath(QStringLiteral("sem.sock"));
    const struct
    {
        const char* name;
        ConnectionSettings login;
        QString says;
    } cases[] = {
        {"no such database", missing, QStringLiteral("Unknown database '%1'").arg(missing.database)},
        {"wrong password", refused, QStringLiteral("Access denied for user")},
        {"no server on the socket", noSocket, QStringLiteral("Can't connect")},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = dir.filePath(QString::number(n++));
        QDir().mkpath(folder);
        const CtlRun run =
            runSentinoractl({QStringLiteral("--config"),
                             writeCtlConfig(folder, c.login, QStringLiteral("alternativa-1;alternativa-2")),
                             QStringLiteral("conectar")});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(
            run.err.contains(QStringLiteral("Não foi possível conectar ao servidor localhost (socket ") +
                             c.login.socket + QStringLiteral("): ")))
            << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
        EXPECT_EQ(run.err.count(QStringLiteral("Não foi possível conectar")), 1) << run.err.toStdString();
    }
    // A job that does not work in the shop's database runs without it.
    const CtlRun support = runSentinoractl({QStringLiteral("--config"),
                                            writeCtlConfig(dir.filePath(QStringLiteral("0")), missing),
                                            QStringLiteral("suporte")});
    EXPECT_EQ(support.exitCode, 0) << support.err.toStdString();
    EXPECT_TRUE(support.out.contains(
        QStringLiteral("Banco %1 não existe no servidor; conectado sem ele").arg(missing.database)))
        << support.out.toStdString();
}

TEST(Sentinoractl, VersionAndHelpListEveryJob)
{
    const CtlRun version = runSentinoractl({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, QStringLiteral("sentinoractl " SENTINORA_VERSION "\n"));

    const CtlRun help = runSentinoractl({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* job : {"conectar", "estoque", "estatisticas", "filiais", "corrige-campos",
                            "todos-bancos", "suporte", "vigia", "backup", "email", "disco", "estado"})
        EXPECT_TRUE(help.out.contains(QStringLiteral("\n  ") + QString::fromLatin1(job).leftJustified(16) +
                                      QStringLiteral("  ")))
            << job << '\n'
            << help.out.toStdString();
    // Qt's own words too: the whole help and the option errors in Portuguese.
    EXPECT_TRUE(help.out.contains(QStringLiteral("\nOpções:\n"))) << help.out.toStdString();
    EXPECT_FALSE(help.out.contains(QStringLiteral("Options:"))) << help.out.toStdString();
    const CtlRun wrong = runSentinoractl({QStringLiteral("--nada")});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_EQ(wrong.err, QStringLiteral("Opção desconhecida 'nada'.\n"));
}

// The job table of docs/architecture.md names exactly the jobs --help lists
// (but `estado`, `backups` and `restaurar`, commands that are not jobs).
TEST(Sentinoractl, TheArchitectureMapListsTheJobsHelpLists)
{
    const CtlRun help = runSentinoractl({QStringLiteral("--help")});
    ASSERT_EQ(help.exitCode, 0);
    // The lines under "Tarefas:", up to the first that is not a job's.
    QStringList helped;
    const QRegularExpression jobLine(QStringLiteral("^  ([a-z-]+) +  \\S"));
    const QStringList lines = help.out.split(u'\n');
    for (qsizetype i = lines.indexOf(QStringLiteral("Tarefas:")) + 1; i > 0 && i < lines.size(); ++i) {
        const QRegularExpressionMatch m = jobLine.match(lines[i]);
        if (!m.hasMatch())
            break;
        // Commands that are not jobs.
        if (!QStringList{QStringLiteral("estado"), QStringLiteral("backups"), QStringLiteral("restaurar")}
                 .contains(m.captured(1)))
            helped.append(m.captured(1));
    }
    QFile map(QStringLiteral(SENTINORA_FIXTURES_DIR "/../../docs/architecture.md"));
    ASSERT_TRUE(map.open(QIODevice::ReadOnly));
    QStringList mapped;
    const QRegularExpression tableRow(QStringLiteral("^\\| `([a-z-]+)` \\| "));
    for (const QString& line : QString::fromUtf8(map.readAll()).split(u'\n')) {
        if (const QRegularExpressionMatch m = tableRow.match(line); m.hasMatch())
            mapped.append(m.captured(1));
    }
    helped.sort();
    mapped.sort();
    // desligar runs in the agent only: the map lists it, --help does not.
    mapped.removeAll(QStringLiteral("desligar"));
    EXPECT_FALSE(helped.isEmpty());
    EXPECT_EQ(mapped, helped);
}

// From a root shell or cron there is no XDG_RUNTIME_DIR: sentinoractl makes
// the usual folder itself, owner-only, and Qt has nothing to warn about, in
// a run that uses it (the dump tool's option file lives there) or not.
TEST(Sentinoractl, NoRuntimeFolderInTheEnvironmentPrintsNoWarning)
{
    const ShopAccount shop(QStringLiteral("rt"));
    QTemporaryDir dir(qEnvironmentVariable("SENTINORA_TEST_TMP", QDir::tempPath()) +
                      QStringLiteral("/runtime-XXXXXX"));
    const QString config = writeCtlConfig(dir.path(), shop.settings());
    const QString tmp = dir.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(tmp));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("TMPDIR"), tmp); // where Qt's fallback lives

    for (const char* job : {"conectar", "backup"}) {
        SCOPED_TRACE(job);
        const CtlRun run =
            runSentinoractl({QStringLiteral("--config"), config, QString::fromLatin1(job)}, env);
        EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(QStringLiteral("XDG_RUNTIME_DIR"))) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(QStringLiteral("QStandardPaths"))) << run.err.toStdString();
    }
    const QStringList made = QDir(tmp).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(made.size(), 1);
    EXPECT_TRUE(made.first().startsWith(QStringLiteral("runtime-"))) << made.first().toStdString();
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(QDir(tmp).filePath(made.first())).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
}

// Under cron or a unit the environment names no locale, or another one than
// the machine's: the log's dates are written alike whatever it says.
TEST(Sentinoractl, DatesFollowTheMachineNotTheShell)
{
    const ShopAccount shop(QStringLiteral("lc"));
    QTemporaryDir dir(qEnvironmentVariable("SENTINORA_TEST_TMP", QDir::tempPath()) +
                      QStringLiteral("/locale-XXXXXX"));
    const QString config = writeCtlConfig(dir.path(), shop.settings());
    const QString expected = RegionalFormats::system().shortDateFormat();
    const QRegularExpression started(QStringLiteral("^Fazendo Backup do Banco: \\S+ (\\S+) "),
                                     QRegularExpression::MultilineOption);
    for (const char* lang : {"C.UTF-8", "en_US.UTF-8", "de_DE.UTF-8"}) {
        SCOPED_TRACE(lang);
        QThread::sleep(1); // each backup its own stamp
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LANG"), QString::fromLatin1(lang));
        env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(lang));
        const CtlRun run =
            runSentinoractl({QStringLiteral("--config"), config, QStringLiteral("backup")}, env);
        EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
        const QRegularExpressionMatch m = started.match(run.out);
        ASSERT_TRUE(m.hasMatch()) << run.out.toStdString();
        EXPECT_EQ(m.captured(1), RegionalFormats::system().date(QDate::currentDate()))
            << expected.toStdString();
    }
}

// Every job ends with one line saying what it did, also when that was
// nothing, so that a run under cron leaves a trace of having run.
TEST(Sentinoractl, EveryJobEndsWithWhatItDid)
{
    const ShopAccount shop(QStringLiteral("fim"));
    QTemporaryDir dir(qEnvironmentVariable("SENTINORA_TEST_TMP", QDir::tempPath()) +
                      QStringLiteral("/end-XXXXXX"));
    const QString config = writeCtlConfig(dir.path(), shop.settings());
    const struct
    {
        const char* job;
        const char* lastLine; // a regular expression for the last line of the output
    } cases[] = {
        {"corrige-campos", "Campos vazios dos produtos(: nenhum| zerados: \\d+ produto\\(s\\))"},
        {"suporte", "Arquivos de suporte não conferidos: \\[Download\\] Endereco vazio"},
        {"vigia", "Monitor não iniciado: .*/programas/Vigilonte.exe não existe"},
        {"backup", "Ciclo de backup concluído"},
        {"idade", "Idade dos backups conferida: nenhum banco com backup atrasado"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.job);
        const CtlRun run = runSentinoractl({QStringLiteral("--config"), config, QString::fromLatin1(c.job)});
        EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
        const QString last = run.out.trimmed().section(u'\n', -1);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^(%1)$").arg(QString::fromUtf8(c.lastLine)))
                        .match(last)
                        .hasMatch())
            << run.out.toStdString();
    }
}
