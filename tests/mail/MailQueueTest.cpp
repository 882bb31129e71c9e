#include "mail/MailQueue.h"

#include "core/WindowTimer.h"
#include "db/MainConnection.h"
#include "mail/MailMessage.h"
#include "mail/SmtpSender.h"
#include "support/Fakes.h"
#include "support/ShopBuilder.h"
#include "support/SmtpPeer.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;

namespace {

// A message text of exactly `length` characters, without blanks at its ends.
QString text(int length, const QString& start = QStringLiteral("Mensagem"))
{
    return (start + QString(length, u'x')).left(length);
}

// Passes each mail on, noting whether tmEmail was enabled at that moment.
class TimerWatchingSender final : public MailSender
{
public:
    TimerWatchingSender(MailSender& next, const WindowTimer& timer) : m_next(next), m_timer(timer) {}
    void send(const MailMessage& message) override
    {
        timerEnabled.append(m_timer.isEnabled());
        m_next.send(message);
    }
    QList<bool> timerEnabled;

private:
    MailSender& m_next;
    const WindowTimer& m_timer;
};

class MailQueueTest : public ::testing::Test
{
protected:
    MailQueueTest() : db(scratch.settings()), services(db)
    {
        db.execute(mailQueueCreateStatement());
        db.execute(mailQueueUserColumnStatement());
    }

    void company(const QVariant& email)
    {
        db.execute({QStringLiteral("delete from cadempresa")});
        ShopBuilder(db).company(
            1, QStringLiteral("24.615.908/0001-53"),
            {{QStringLiteral("email"), email}, {QStringLiteral("fantasia"), QStringLiteral("Loja Teste")}});
    }

    qint64 queue(const QString& destinatario, const QString& assunto, const QString& mensagem,
                 const QString& usuario = QStringLiteral("Vendedor"))
    {
        ShopBuilder(db).insert(QStringLiteral("cademail"),
                               {{QStringLiteral("DataHora"), QDateTime(QDate(2025, 5, 9), QTime(9, 0))},
                                {QStringLiteral("destinatario"), destinatario},
                                {QStringLiteral("Assunto"), assunto},
                                {QStringLiteral("Mensagem"), mensagem},
                                {QStringLiteral("Usuario"), usuario}});
        return ShopBuilder(db).scalar(QStringLiteral("select max(CodEmail) from cademail")).toLongLong();
    }

    // Enviado, and whether DtEnvio is set.
    QPair<QString, bool> state(qint64 code)
    {
        const ResultSet r =
            db.query({QStringLiteral("select Enviado, DtEnvio from cademail where CodEmail=%1").arg(code)});
        return {r.value(0, 0).toString(), !r.value(0, 1).isNull()};
    }

    MailPassResult pass(SmtpPeer& peer)
    {
        services.settings.mail = peer.mailSettings();
        SmtpSender smtp(services.settings.mail);
        TimerWatchingSender sender(smtp, tmEmail);
        const MailPassResult result = queue_.EnviaEmail(services.context, sender, tmEmail);
        timerDuringSends += sender.timerEnabled;
        return result;
    }

    const QPair<QString, bool> pending{QStringLiteral("N"), false};
    const QPair<QString, bool> sent{QStringLiteral("S"), true};

    ScratchDatabase scratch;
    Connection db;
    TestServices services;
    WindowTimer tmEmail{600000, true};
    MailQueue queue_;
    QList<bool> timerDuringSends;
};

} // namespace

TEST_F(MailQueueTest, ThreeRowsWithTheSecondRefusedMarksOnlyTheOthers)
{
    company(QStringLiteral("loja@exemplo.com.br"));
    const qint64 first = queue(QStringLiteral("ana@cliente.test"), QStringLiteral("Primeira"), text(60),
                               QStringLiteral("Maria"));
    const qint64 second = queue(QStringLiteral("bia@cliente.test"), QStringLiteral("Segunda"), text(60),
                                QStringLiteral("Paulo"));
    const qint64 third = queue(QStringLiteral("caio@cliente.test"), QStringLiteral("Terceira"), text(60),
                               QStringLiteral("Rita"));
    SmtpPeerOptions options;
    options.refuseSubjects = {QStringLiteral("Segunda")};
    SmtpPeer peer(options);

    const MailPassResult result = pass(peer);
    EXPECT_EQ(result.sent, 2);
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(state(first), sent);
    EXPECT_EQ(state(second), pending);
    EXPECT_EQ(state(third), sent);
    EXPECT_EQ(peer.events(QStringLiteral("refused_data")).size(), SmtpSender::attempts);

    const QList<DeliveredMail> mails = peer.delivered();
    ASSERT_EQ(mails.size(), 2);
    EXPECT_EQ(mails[0].rcptTos, QStringList{QStringLiteral("ana@cliente.test")});
    EXPECT_EQ(mails[1].rcptTos, QStringList{QStringLiteral("caio@cliente.test")});
    EXPECT_EQ(mails[1].addresses(QStringLiteral("to")), QStringList{QStringLiteral("caio@cliente.test")});
    const QStringList names{QStringLiteral("Maria"), QStringLiteral("Rita")};
    for (int i = 0; i < mails.size(); ++i) {
        EXPECT_EQ(mails[i].fromName(), names[i]);
        EXPECT_EQ(mails[i].mailFrom, services.settings.mail.from);
        EXPECT_EQ(mails[i].addresses(QStringLiteral("reply-to")),
                  QStringList{services.settings.mail.support});
        EXPECT_EQ(mails[i].addresses(QStringLiteral("disposition-notification-to")),
                  QStringList{services.settings.mail.from});
        EXPECT_EQ(mails[i].first(QStringLiteral("x-priority")), QStringLiteral("1"));
    }
    // Disabled during the pass, enabled at its end.
    EXPECT_EQ(timerDuringSends, (QList<bool>{false, false, false}));
    EXPECT_TRUE(tmEmail.isEnabled());

    // The refused row is tried again at the next pass, and only it.
    const MailPassResult again = pass(peer);
    EXPECT_EQ(again.sent, 0);
    EXPECT_EQ(again.failed, 1);
    EXPECT_EQ(peer.delivered().size(), 2);
}

TEST_F(MailQueueTest, OnlyTextsLongerThanFiftyCharactersOnceTrimmedAreSent)
{
    company(QStringLiteral("loja@exemplo.com.br"));
    const qint64 fifty = queue(QStringLiteral("a@cliente.test"), QStringLiteral("cinquenta"),
                               QStringLiteral("   ") + text(50) + QStringLiteral("   "));
    const qint64 fiftyOne = queue(QStringLiteral("b@cliente.test"), QStringLiteral("cinquenta e um"),
                                  QStringLiteral("   ") + text(51) + QStringLiteral("   "));
    // Longer than 50 for the server's trim, blank for the sender: nothing to send.
    const qint64 blank = queue(QStringLiteral("c@cliente.test"), QStringLiteral("em branco"),
                               QString(60, u'\t') + QString(3, u'\n'));
    SmtpPeer peer;
    pass(peer);

    EXPECT_EQ(state(fifty), pending);
    EXPECT_EQ(state(fiftyOne), sent);
    EXPECT_EQ(state(blank), pending);
    const QList<DeliveredMail> mails = peer.delivered();
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0].first(QStringLiteral("subject")), QStringLiteral("cinquenta e um"));
    EXPECT_TRUE(mails[0].body().contains(text(51)));
}

TEST_F(MailQueueTest, CompanyEmailOfFourCharactersSwitchesTheSenderOff)
{
    const qint64 code = queue(QStringLiteral("a@cliente.test"), QStringLiteral("Pedido"), text(80));
    SmtpPeer peer;
    const struct
    {
        QVariant email;
        bool sends;
    } cases[] = {
        {QVariant(), false},
        {QStringLiteral("a@bc"), false},
        {QStringLiteral("   a@bc   "), false},
        {QStringLiteral("  a@b.c "), true},
    };
    for (const auto& c : cases) {
        company(c.email);
        const MailPassResult result = pass(peer);
        EXPECT_EQ(peer.delivered().size(), c.sends ? 1 : 0) << c.email.toString().toStdString();
        EXPECT_EQ(state(code), c.sends ? sent : pending);
        if (!c.sends) {
            EXPECT_EQ(result.stop, MailPassResult::Stop::NoCompanyEmail);
        }
        EXPECT_TRUE(tmEmail.isEnabled());
    }
}

TEST_F(MailQueueTest, SeveralAddressesInOneRowMakeOneMailToAll)
{
    company(QStringLiteral("loja@exemplo.com.br"));
    queue(QStringLiteral("ana@cliente.test; bia@cliente.test"), QStringLiteral("Dois"), text(60));
    queue(QStringLiteral("caio@cliente.test,davi@cliente.test | eva@cliente.test"), QStringLiteral("Tres"),
          text(60));
    SmtpPeer peer;
    pass(peer);

    const QList<DeliveredMail> mails = peer.delivered();
    ASSERT_EQ(mails.size(), 2);
    const QStringList two{QStringLiteral("ana@cliente.test"), QStringLiteral("bia@cliente.test")};
    EXPECT_EQ(mails[0].rcptTos, two);
    EXPECT_EQ(mails[0].addresses(QStringLiteral("to")), two);
    const QStringList three{QStringLiteral("caio@cliente.test"), QStringLiteral("davi@cliente.test"),
                            QStringLiteral("eva@cliente.test")};
    EXPECT_EQ(mails[1].rcptTos, three);
    EXPECT_EQ(mails[1].addresses(QStringLiteral("to")), three);
}

TEST_F(MailQueueTest, QueuedTextsArriveIntactAndCannotAddHeaders)
{
    company(QStringLiteral("loja@exemplo.com.br"));
    const QString html =
        QStringLiteral("<html><body><p>Seu pedido <b>123</b> foi faturado.</p></body></html>");
    queue(QStringLiteral("ana@cliente.test"), QStringLiteral("Promoção de Inverno: ação nº 2 — aproveite"),
          html, QStringLiteral("José Araújo"));
    queue(QStringLiteral("bia@cliente.test"), QStringLiteral("Oi\r\nBcc: intruso@mal.test\r\nX-Invasor: 1"),
          text(60), QStringLiteral("Ana\r\nCc: outro@mal.test"));
    SmtpPeer peer;
    pass(peer);

    const QList<DeliveredMail> mails = peer.delivered();
    ASSERT_EQ(mails.size(), 2);
    EXPECT_EQ(mails[0].first(QStringLiteral("subject")),
              QStringLiteral("Promoção de Inverno: ação nº 2 — aproveite"));
    EXPECT_EQ(mails[0].fromName(), QStringLiteral("José Araújo"));
    EXPECT_EQ(mails[0].record.value(QStringLiteral("content_type")).toString(), QStringLiteral("text/plain"));
    EXPECT_EQ(mails[0].body(), html + u'\n');

    const DeliveredMail& attempt = mails[1];
    EXPECT_EQ(attempt.header(QStringLiteral("subject")),
              QStringList{QStringLiteral("OiBcc: intruso@mal.testX-Invasor: 1")});
    EXPECT_EQ(attempt.fromName(), QStringLiteral("AnaCc: outro@mal.test"));
    EXPECT_TRUE(attempt.header(QStringLiteral("bcc")).isEmpty());
    EXPECT_TRUE(attempt.header(QStringLiteral("cc")).isEmpty());
    EXPECT_TRUE(attempt.header(QStringLiteral("x-invasor")).isEmpty());
    EXPECT_EQ(attempt.rcptTos, QStringList{QStringLiteral("bia@cliente.test")});
    for (const DeliveredMail& mail : mails)
        EXPECT_EQ(mail.defects(), QStringList());
}

TEST_F(MailQueueTest, NothingToDoLeavesEverythingAsItWas)
{
    company(QStringLiteral("loja@exemplo.com.br"));
    SmtpPeer peer;
    EXPECT_EQ(pass(peer).stop, MailPassResult::Stop::EmptyQueue);
    EXPECT_TRUE(tmEmail.isEnabled());

    const qint64 code = queue(QStringLiteral("a@cliente.test"), QStringLiteral("Pedido"), text(80));
    services.platform.internet = false;
    EXPECT_EQ(pass(peer).stop, MailPassResult::Stop::NoInternet);
    EXPECT_EQ(state(code), pending);
    EXPECT_TRUE(tmEmail.isEnabled());
    EXPECT_TRUE(peer.delivered().isEmpty());
    EXPECT_TRUE(peer.events().isEmpty());
}

TEST_F(MailQueueTest, AMailThatCannotBeMarkedIsNeverSentAgain)
{
    company(QStringLiteral("loja@exemplo.com.br"));
    const qint64 code = queue(QStringLiteral("a@cliente.test"), QStringLiteral("Pedido"), text(80));
    db.execute({QStringLiteral("CREATE TRIGGER recusa_marca BEFORE UPDATE ON cademail FOR EACH ROW "
                               "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'marca recusada'")});
    SmtpPeer peer;

    for (int i = 0; i < 2; ++i) {
        const MailPassResult result = pass(peer);
        EXPECT_EQ(result.sent, i == 0 ? 1 : 0);
        EXPECT_EQ(result.unmarked, 1);
        EXPECT_EQ(state(code), pending);
    }
    db.execute({QStringLiteral("DROP TRIGGER recusa_marca")});
    EXPECT_EQ(pass(peer).unmarked, 0);
    EXPECT_EQ(state(code), sent);
    EXPECT_EQ(peer.delivered().size(), 1);

    // A new mail that reuses the key of a remembered one is another mail.
    db.execute({QStringLiteral("CREATE TRIGGER recusa_marca BEFORE UPDATE ON cademail FOR EACH ROW "
                               "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'marca recusada'")});
    const qint64 other = queue(QStringLiteral("b@cliente.test"), QStringLiteral("Outro"), text(80));
    pass(peer);
    db.execute({QStringLiteral("DROP TRIGGER recusa_marca")});
    db.execute({QStringLiteral(
                    "update cademail set Assunto='Trocado', destinatario='c@cliente.test' where CodEmail=%1")
                    .arg(other)});
    pass(peer);
    const QList<DeliveredMail> mails = peer.delivered();
    ASSERT_EQ(mails.size(), 3);
    EXPECT_EQ(mails[2].rcptTos, QStringList{QStringLiteral("c@cliente.test")});
    EXPECT_EQ(state(other), sent);
}

TEST_F(MailQueueTest, ADatabaseErrorEndsThePassButNotTheMail)
{
    queue(QStringLiteral("a@cliente.test"), QStringLiteral("Pedido"), text(80));
    db.execute({QStringLiteral("DROP TABLE cadempresa")});
    SmtpPeer peer;
    EXPECT_THROW(pass(peer), DbError);
    EXPECT_TRUE(tmEmail.isEnabled());
    EXPECT_TRUE(peer.delivered().isEmpty());
}
