/*
 * Runs the two alert jobs against a fake platform, a scratch database holding one company and a
 * local SMTP peer: EspacoEmDisco for used disk space and EnviaEmailFaltaArquivo for a missing
 * backup. The checks cover what reaches the log, memo2 and the peer. senderFor copies the peer's
 * settings into the services before it builds the sender, so the job and checkAlert read the same
 * envelope and recipient values. Cases that need an empty log make a fresh TestServices on the
 * same connection and copy the settings over.
 */
#include "mail/AlertMails.h"

#include "helpers/Fakes.h"
#include "helpers/ShopBuilder.h"
#include "helpers/SmtpPeer.h"
#include "helpers/TestServer.h"
#include "mail/PlainAlertMemo.h"
#include "mail/SmtpSender.h"

#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;

namespace {

constexpr qint64 GB = 1024LL * 1024 * 1024;

// The lines the jobs wrote, after the log's own first line.
QStringList logged(const TestServices& services)
{
    // Dropping the first line leaves only what the jobs wrote.
    return services.log.lines().mid(1);
}

class AlertMailsTest : public ::testing::Test
{
protected:
    // scratch is declared before db and db before services, so each exists when the next is built
    // from it; the members must keep that order.
    AlertMailsTest() : db(scratch.settings()), services(db)
    {
        // bairro is stored as NULL, so the block must still show an empty "Bairro: " line.
        ShopBuilder(db).company(1, QStringLiteral("24.615.908/0001-53"),
                                {{QStringLiteral("email"), QStringLiteral("loja@exemplo.com.br")},
                                 {QStringLiteral("fantasia"), QStringLiteral("Loja Açaí")},
                                 {QStringLiteral("endereco"), QStringLiteral("Rua das Flores")},
                                 {QStringLiteral("numero"), QStringLiteral("12")},
                                 {QStringLiteral("bairro"), QVariant()},
                                 {QStringLiteral("cidade"), QStringLiteral("Recife")},
                                 {QStringLiteral("telefone"), QStringLiteral("(81) 3333-4444")},
                                 {QStringLiteral("telefone2"), QStringLiteral("(81) 99999-0000")}});
    }

    SmtpSender senderFor(const SmtpPeer& peer)
    {
        // The settings are stored in services first, so the jobs and checkAlert read the peer's
        // server, port and addresses.
        services.settings.mail = peer.mailSettings();
        return SmtpSender(services.settings.mail);
    }

    void checkAlert(const DeliveredMail& mail, const QString& subject, const QStringList& bodyLines)
    {
        const MailSettings& s = services.settings.mail;
        // Every alert goes to copy and support, both in the envelope and in To. Replies go to
        // support and read receipts to from. memo2 must hold exactly the delivered body lines.
        EXPECT_EQ(mail.defects(), QStringList());
        EXPECT_EQ(mail.first(QStringLiteral("subject")), subject);
        EXPECT_EQ(mail.rcptTos, (QStringList{s.copy, s.support}));
        EXPECT_EQ(mail.addresses(QStringLiteral("to")), (QStringList{s.copy, s.support}));
        EXPECT_EQ(mail.addresses(QStringLiteral("reply-to")), QStringList{s.support});
        EXPECT_EQ(mail.addresses(QStringLiteral("disposition-notification-to")), QStringList{s.from});
        EXPECT_EQ(mail.mailFrom, s.from);
        EXPECT_EQ(mail.fromName(), QStringLiteral("Sistema de Backup  - Loja Açaí"));
        EXPECT_EQ(mail.bodyLines(), bodyLines);
        EXPECT_EQ(memo2.lines(), bodyLines);
    }

    // The company block with the second phone on its own line, ending with the send time the
    // services give.
    const QStringList companyLines{
        QStringLiteral("Sistema de Backup"),
        QStringLiteral(" "),
        QString(),
        QStringLiteral("Empresa:"),
        QStringLiteral("Loja Açaí"),
        QStringLiteral("Endereço: Rua das Flores, 12"),
        QStringLiteral("Bairro: "),
        QStringLiteral("Cidade: Recife"),
        QStringLiteral("loja@exemplo.com.br"),
        QStringLiteral("(81) 3333-4444"),
        QStringLiteral("(81) 99999-0000"),
        QStringLiteral("Enviado em 09/05/2025 às 14:07:00"),
    };

    ScratchDatabase scratch;
    Connection db;
    TestServices services;
    PlainAlertMemo memo2;
};

} // namespace

TEST_F(AlertMailsTest, AlertOnlyAboveSeventyFivePointFiftyFivePercent)
{
    const qint64 part = 100LL * 1024 * 1024; // 10000 parts: a drive of about a terabyte
    // Parts are 100 MiB each. 2445 free means 244500 MiB ≈ 238,8 GB free and 755500 MiB ≈ 737,8 GB
    // used, exactly 75,55 %, so only the sizes are logged. 2444 free gives 238,7 and 737,9, or
    // 75,56 %, which adds the rounded "76 %" line and sends a mail.
    const struct
    {
        qint64 freeParts;
        QStringList log;
    } cases[] = {
        {2445, {QStringLiteral("Espaço livre: 238,8 Espaço Usado: 737,8")}}, // 75.55 %
        {2444,
         {QStringLiteral("Espaço livre: 238,7 Espaço Usado: 737,9"), QStringLiteral("Espaço Usado: 76 %")}},
    };
    SmtpPeer peer;
    SmtpSender sender = senderFor(peer);
    for (const auto& c : cases) {
        // Each case gets its own log and disk values. sender and peer are shared, so deliveries
        // add up over both cases.
        TestServices fresh(db);
        fresh.settings = services.settings;
        fresh.platform.disk = {10000 * part, c.freeParts * part};
        EspacoEmDisco(fresh.context, sender, memo2);
        EXPECT_EQ(logged(fresh), c.log);
    }
    const QList<DeliveredMail> mails = peer.delivered();
    // Only the 2444 case crosses the threshold, and its body shows one decimal, 75,6 %, where the
    // log shows 76.
    ASSERT_EQ(mails.size(), 1);
    EXPECT_TRUE(mails[0].body().contains(QStringLiteral("Percentual  Espaço Usado: 75,6 %")));
}

TEST_F(AlertMailsTest, DiskAlertForA500GBDriveWith100Free)
{
    SmtpPeer peer;
    SmtpSender sender = senderFor(peer);
    services.platform.disk = {500 * GB, 100 * GB};
    EspacoEmDisco(services.context, sender, memo2);

    // The job asks once for the size of the installation root and of nothing else.
    EXPECT_EQ(services.platform.diskQueries, QStringList{services.paths.root()});
    EXPECT_EQ(logged(services), (QStringList{QStringLiteral("Espaço livre: 100,0 Espaço Usado: 400,0"),
                                             QStringLiteral("Espaço Usado: 80 %")}));
    const QList<DeliveredMail> mails = peer.delivered();
    ASSERT_EQ(mails.size(), 1);
    const QStringList body =
        QStringList{
            QStringLiteral("Espaço Disco do Servidor: 500,00 GB Tamanho do HD"),
            QStringLiteral("     "),
            QStringLiteral("Espaço Livre do Servidor: 100,00 GB Livres no HD"),
            QStringLiteral("     "),
            QStringLiteral("Espaço Usado do Servidor: 400,00 GB Usados do HD"),
            QStringLiteral("     "),
            QStringLiteral("Percentual  Espaço Usado: 80,0 %"),
            QStringLiteral("     "),
        } +
        companyLines;
    // The disk lines come first and the company block follows.
    checkAlert(mails[0], QStringLiteral("Espaço em Disco do HD"), body);
}

TEST_F(AlertMailsTest, BackupAlertCarriesTheCompanyBlockAlone)
{
    SmtpPeer peer;
    SmtpSender sender = senderFor(peer);
    EnviaEmailFaltaArquivo(services.context, sender, memo2);
    const QList<DeliveredMail> mails = peer.delivered();
    ASSERT_EQ(mails.size(), 1);
    // The backup alert body is the company block alone.
    checkAlert(mails[0], QStringLiteral("Backup sem ser executado"), companyLines);

    // Without internet neither job does anything: no mail, no memo lines, no disk query and no log
    // line. The internet check therefore comes before the disk is read.
    services.platform.internet = false;
    memo2.clear();
    EnviaEmailFaltaArquivo(services.context, sender, memo2);
    EspacoEmDisco(services.context, sender, memo2);
    EXPECT_EQ(peer.delivered().size(), 1);
    EXPECT_TRUE(memo2.lines().isEmpty());
    EXPECT_TRUE(services.platform.diskQueries.isEmpty());
    EXPECT_TRUE(logged(services).isEmpty());
}

TEST_F(AlertMailsTest, UnreadableSizesGiveOneErrorLineAndNoAlert)
{
    SmtpPeer peer;
    SmtpSender sender = senderFor(peer);
    // The fallback text ends with the root path.
    const QString unreadable =
        QStringLiteral("Não foi possível ler o tamanho do disco de ") + services.paths.root();
    const struct
    {
        QString error;
        DiskSpace disk;
    } cases[] = {
        {QStringLiteral("Falha de E/S no disco"), {}},
        {QString(), {0, 0}},
    };
    // A platform error is logged as given. A zero size with no error text counts as unreadable too
    // and gets the fallback line. Neither case sends a mail.
    for (const auto& c : cases) {
        TestServices fresh(db);
        fresh.settings = services.settings;
        fresh.platform.diskError = c.error;
        fresh.platform.disk = c.disk;
        EspacoEmDisco(fresh.context, sender, memo2);
        EXPECT_EQ(logged(fresh), QStringList{c.error.isEmpty() ? unreadable : c.error});
    }
    EXPECT_TRUE(peer.delivered().isEmpty());
}

TEST_F(AlertMailsTest, FailuresOfTheDiskAlert)
{
    // A refused send leaves a line that says why, and is not tried again.
    SmtpPeerOptions refusing;
    // Any subject containing "Disco" is refused at the data stage.
    refusing.refuseSubjects = {QStringLiteral("Disco")};
    SmtpPeer peer(refusing);
    SmtpSender sender = senderFor(peer);
    services.platform.disk = {500 * GB, 100 * GB};
    EXPECT_NO_THROW(EspacoEmDisco(services.context, sender, memo2));
    // Two size lines, then the failure line with the server's reply.
    ASSERT_EQ(logged(services).size(), 3);
    EXPECT_TRUE(
        logged(services)[2].startsWith(QStringLiteral("Alerta \"Espaço em Disco do HD\" não enviado: ")))
        << logged(services)[2].toStdString();
    EXPECT_TRUE(logged(services)[2].contains(QStringLiteral("554 5.6.0 Message refused")))
        << logged(services)[2].toStdString();
    // A single refused data stage shows that the send was not tried again.
    EXPECT_EQ(peer.events(QStringLiteral("refused_data")).size(), 1);

    // Any other error of the alert becomes a log line of its own.
    db.execute({QStringLiteral("DROP TABLE cadempresa")});
    // Without the company table the job still logs its two size lines, then one line naming the
    // table, and throws nothing: 3 + 3 = 6 lines.
    EXPECT_NO_THROW(EspacoEmDisco(services.context, sender, memo2));
    const QStringList log = logged(services);
    ASSERT_EQ(log.size(), 6);
    EXPECT_TRUE(log[5].contains(QStringLiteral("cadempresa"))) << log[5].toStdString();
    EXPECT_TRUE(peer.delivered().isEmpty());

    // The backup alert leaves such errors to the backup cycle.
    EXPECT_THROW(EnviaEmailFaltaArquivo(services.context, sender, memo2), DbError);
}
