/*
 * Runs the built sentinoractl against a scratch shop database and a loopback SMTP peer, then
 * checks what its email and disco jobs print, return and mark. The fixture creates the mail queue
 * and a company row. Each test queues rows through queue(), and run() writes a fresh settings file
 * and starts the tool as a separate process. Results are read back from the exit code and output,
 * the queue's Enviado column and the peer's delivered list. Both tests take a shorter path when
 * the machine reports no Internet, because the tool checks that itself.
 */
#include "core/RegionalFormats.h"
#include "db/MainConnection.h"
#include "helpers/ShopBuilder.h"
#include "helpers/SmtpPeer.h"
#include "helpers/TestServer.h"
#include "system/Platform.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;

namespace {

// Captured result of one tool run.
struct ToolRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

// sentinoractl with a settings file that points at the scratch database
// and the loopback SMTP peer.
class CliMailJobsTest : public ::testing::Test
{
protected:
    // Creates the queue table and its user column before any test queues rows, and adds company 1
    // with an email and a trade name. db is built from scratch's settings, which works only
    // because scratch is declared before db.
    CliMailJobsTest()
        : dir(QString::fromLocal8Bit(std::getenv("SENTINORA_TEST_TMP")) + QStringLiteral("/cli-mail-XXXXXX")),
          db(scratch.settings())
    {
        db.execute(mailQueueCreateStatement());
        db.execute(mailQueueUserColumnStatement());
        ShopBuilder(db).company(1, QStringLiteral("24.615.908/0001-53"),
                                {{QStringLiteral("email"), QStringLiteral("loja@exemplo.com.br")},
                                 {QStringLiteral("fantasia"), QStringLiteral("Loja Teste")}});
    }

    // Rewrites the settings file on every call, so each run sees the current database and peer
    // settings, with Raiz at the temporary folder. It waits up to two minutes for the tool and
    // returns its exit code with both outputs decoded as UTF-8.
    ToolRun run(const QString& job)
    {
        const ConnectionSettings c = scratch.settings();
        const MailSettings m = peer.mailSettings();
        const QString ini = dir.filePath(QStringLiteral("sentinora.ini"));
        QFile file(ini);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
        file.write(QStringLiteral("[Conexao]\nServidor=%1\nPorta=%2\nSocket=%3\nUsuario=%4\nSenha=%5\n"
                                  "SenhasAlternativas=\nBanco=%6\n")
                       .arg(c.server, QString::number(c.port), c.socket, c.user, c.password, c.database)
                       .toUtf8());
        file.write(QStringLiteral("[Email]\nServidor=%1\nPorta=%2\nUsuario=%3\nSenha=%4\nRemetente=%5\n"
                                  "Suporte=%6\nCopia=%7\nSeguranca=tentar\n[Sistema]\nRaiz=%8\n")
                       .arg(m.server, m.port, m.user, m.password, m.from, m.support, m.copy, dir.path())
                       .toUtf8());
        file.close();

        QProcess process;
        process.start(QStringLiteral(SENTINORA_BINARY_DIR "/src/cli/sentinoractl"),
                      {QStringLiteral("--config"), ini, job});
        EXPECT_TRUE(process.waitForFinished(120000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    // Reads one queue row's Enviado flag by CodEmail; the tests expect "S" for sent rows and "N"
    // for unsent ones.
    QString enviado(qint64 code)
    {
        return db.query({QStringLiteral("select Enviado from cademail where CodEmail=%1").arg(code)})
            .value(0, 0)
            .toString();
    }

    // Queues one mail with a long message and "Caixa 1" as its user. It returns the row's code as
    // the largest CodEmail, which holds because this fixture adds rows one at a time.
    qint64 queue(const QString& destinatario, const QString& assunto)
    {
        ShopBuilder(db).insert(QStringLiteral("cademail"),
                               {{QStringLiteral("destinatario"), destinatario},
                                {QStringLiteral("Assunto"), assunto},
                                {QStringLiteral("Mensagem"),
                                 QStringLiteral("Seu pedido foi faturado e segue hoje pela transportadora.")},
                                {QStringLiteral("Usuario"), QStringLiteral("Caixa 1")}});
        return ShopBuilder(db).scalar(QStringLiteral("select max(CodEmail) from cademail")).toLongLong();
    }

    // The peer refuses this one address, so a single run can end with both delivered and failed
    // rows.
    static SmtpPeerOptions refusing()
    {
        SmtpPeerOptions options;
        options.refuseRecipients = {QStringLiteral("recusado@cliente.test")};
        return options;
    }

    QTemporaryDir dir;
    ScratchDatabase scratch;
    Connection db;
    SmtpPeer peer{refusing()};
    // The tool asks the machine itself whether it is online.
    const bool online = createPlatform(QStringLiteral("true"))->detectInternet();
};

} // namespace

TEST_F(CliMailJobsTest, EmailDeliversAndMarksExactlyTheRowsThatWentOut)
{
    const qint64 a = queue(QStringLiteral("ana@cliente.test"), QStringLiteral("Pedido 1"));
    const qint64 b = queue(QStringLiteral("recusado@cliente.test"), QStringLiteral("Pedido 2"));
    const qint64 c = queue(QStringLiteral("caio@cliente.test;davi@cliente.test"), QStringLiteral("Pedido 3"));
    // A row with no subject and a short message: the tool counts it as ignored for short text
    // instead of sending it.
    ShopBuilder(db).insert(QStringLiteral("cademail"),
                           {{QStringLiteral("destinatario"), QStringLiteral("x@c.test")},
                            {QStringLiteral("Mensagem"), QStringLiteral("Curto")}});

    const ToolRun result = run(QStringLiteral("email"));
    // Offline, the tool exits 0 after reporting no connection and never contacts the peer.
    if (!online) {
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        EXPECT_TRUE(result.out.contains(QStringLiteral("Sem conexão com a Internet")))
            << result.out.toStdString();
        EXPECT_TRUE(peer.delivered().isEmpty());
        return;
    }
    EXPECT_TRUE(
        result.out.contains(QStringLiteral("E-mails enviados: 2; não enviados: 1; ignorados por texto "
                                           "curto: 1")))
        << result.out.toStdString();
    // One mail did not go: the exit status says so, with its line on
    // standard error, once, naming its row and the server's answer.
    EXPECT_EQ(result.exitCode, 1);
    // The failed row's line must appear exactly once on standard error, and the peer's refusal
    // text must be there too.
    EXPECT_EQ(result.err.count(QStringLiteral("E-mail %1 não enviado: ").arg(b)), 1)
        << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("550 5.1.1 Recipient refused")))
        << result.err.toStdString();
    EXPECT_FALSE(result.out.contains(QStringLiteral("não enviado: "))) << result.out.toStdString();
    EXPECT_EQ(enviado(a), QStringLiteral("S"));
    EXPECT_EQ(enviado(b), QStringLiteral("N"));
    EXPECT_EQ(enviado(c), QStringLiteral("S"));
    const QList<DeliveredMail> mails = peer.delivered();
    // Only a and c reach the peer. c's recipient field, split on ';', becomes two envelope
    // recipients in one delivery.
    ASSERT_EQ(mails.size(), 2);
    EXPECT_EQ(mails[1].rcptTos,
              (QStringList{QStringLiteral("caio@cliente.test"), QStringLiteral("davi@cliente.test")}));
    // The sender name comes from the row's Usuario column, and the SMTP login is the account from
    // the Email section.
    EXPECT_EQ(mails[1].fromName(), QStringLiteral("Caixa 1"));
    EXPECT_EQ(mails[1].login, peer.mailSettings().user);
}

TEST_F(CliMailJobsTest, DiscoLogsTheSpaceOfTheRootFilesystem)
{
    const ToolRun result = run(QStringLiteral("disco"));
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    // Offline, disco prints nothing and still exits 0.
    if (!online) {
        EXPECT_TRUE(result.out.trimmed().isEmpty()) << result.out.toStdString();
        return;
    }
    // The machine's regional formats, whatever the test run's locale: on
    // one left on C, Brazilian ones, "00,0".
    static const QRegularExpression spaceLine(
        QStringLiteral("^Espaço livre: \\d{2,}[%1]\\d Espaço Usado: \\d{2,}[%1]\\d$")
            .arg(RegionalFormats::system().decimalSeparator()),
        QRegularExpression::MultilineOption);
    EXPECT_TRUE(spaceLine.match(result.out).hasMatch()) << result.out.toStdString();
    // A separate line with used space as a whole percent marks an alert. Exactly one mail reaches
    // the peer when that line appears, and none otherwise.
    const bool alerted = result.out.contains(
        QRegularExpression(QStringLiteral("^Espaço Usado: \\d{2,} %$"), QRegularExpression::MultilineOption));
    EXPECT_EQ(peer.delivered().size(), alerted ? 1 : 0);
}
