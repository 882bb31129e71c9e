// Runs the real sentinoractl binary, as an operator or cron would.
#include "CtlRunner.h"
#include "support/TestServer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;

namespace {

// The runner of the other sentinoractl tests.
CtlRun sentinoractl(const QStringList& arguments)
{
    return runSentinoractl(arguments);
}

} // namespace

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

TEST(Sentinoractl, VersionAndHelpListEveryJob)
{
    const CtlRun version = sentinoractl({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, QStringLiteral("sentinoractl " SENTINORA_VERSION "\n"));

    const CtlRun help = sentinoractl({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* job : {"conectar", "estoque", "estatisticas", "filiais", "corrige-campos",
                            "todos-bancos", "suporte", "vigia", "backup", "email", "disco", "estado"})
        EXPECT_TRUE(help.out.contains(QStringLiteral("\n  ") + QString::fromLatin1(job).leftJustified(16) +
                                      QStringLiteral("  ")))
            << job << '\n'
            << help.out.toStdString();
}
