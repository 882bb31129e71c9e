#include "mail/SmtpSender.h"

#include "mail/MailMessage.h"
#include "mail/MailSetup.h"
#include "support/SmtpPeer.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;

namespace {

SmtpPeerOptions accountOptions()
{
    SmtpPeerOptions options;
    options.user = QStringLiteral("naoresponda@fabricante.test");
    options.password = QStringLiteral("s3nh@-d0-teste");
    return options;
}

const SmtpPeerOptions account = accountOptions();

MailMessage sample(const MailSettings& settings)
{
    MailMessage m = ConfiguraEmail(settings, QStringLiteral("João da Silva"));
    m.recipients = {QStringLiteral("cliente@loja.test"), QStringLiteral("gerente@loja.test")};
    m.subject = QStringLiteral("Orçamento nº 15 — ação");
    m.body = QStringLiteral("Olá,\nsegue o orçamento.\r\n<b>Total</b>: R$ 1.500,00\n.\nlinha após um ponto");
    stampMail(m, QDateTime(QDate(2025, 5, 9), QTime(14, 7, 0), QTimeZone(-3 * 3600)));
    return m;
}

} // namespace

TEST(SmtpSender, DeliversAProperMessage)
{
    SmtpPeer peer(account);
    const MailSettings settings = peer.mailSettings();
    const MailMessage m = sample(settings);
    SmtpSender(settings).send(m);

    const QList<DeliveredMail> mails = peer.delivered();
    ASSERT_EQ(mails.size(), 1);
    const DeliveredMail& mail = mails.first();
    EXPECT_EQ(mail.defects(), QStringList());
    EXPECT_EQ(mail.mailFrom, settings.from);
    EXPECT_EQ(mail.rcptTos, m.recipients);
    EXPECT_EQ(mail.login, account.user);
    EXPECT_EQ(mail.fromName(), QStringLiteral("João da Silva"));
    EXPECT_EQ(mail.addresses(QStringLiteral("from")), QStringList{settings.from});
    EXPECT_EQ(mail.addresses(QStringLiteral("to")), m.recipients);
    EXPECT_EQ(mail.addresses(QStringLiteral("reply-to")), QStringList{settings.support});
    EXPECT_EQ(mail.addresses(QStringLiteral("disposition-notification-to")), QStringList{settings.from});
    EXPECT_TRUE(mail.header(QStringLiteral("cc")).isEmpty());
    EXPECT_TRUE(mail.header(QStringLiteral("bcc")).isEmpty());
    EXPECT_EQ(mail.first(QStringLiteral("subject")), m.subject);
    EXPECT_EQ(mail.first(QStringLiteral("x-priority")), QStringLiteral("1"));
    EXPECT_EQ(mail.first(QStringLiteral("importance")), QStringLiteral("High"));
    EXPECT_EQ(mail.first(QStringLiteral("date")), QStringLiteral("Fri, 09 May 2025 14:07:00 -0300"));
    EXPECT_EQ(mail.first(QStringLiteral("message-id")), u'<' + m.messageId + u'>');
    EXPECT_TRUE(m.messageId.endsWith(QStringLiteral("@fabricante.test")));
    EXPECT_EQ(mail.record.value(QStringLiteral("content_type")).toString(), QStringLiteral("text/plain"));
    EXPECT_EQ(mail.record.value(QStringLiteral("charset")).toString(), QStringLiteral("utf-8"));
    EXPECT_EQ(
        mail.body(),
        QStringLiteral("Olá,\nsegue o orçamento.\n<b>Total</b>: R$ 1.500,00\n.\nlinha após um ponto\n"));
}

TEST(SmtpSender, FailuresAfterThreeAttemptsNeverShowThePassword)
{
    SmtpPeerOptions refusing = account;
    refusing.refuseRecipients = {QStringLiteral("gerente@loja.test")};
    SmtpPeer peer(refusing);
    const MailSettings settings = peer.mailSettings();
    try {
        SmtpSender(settings).send(sample(settings));
        ADD_FAILURE() << "a refused recipient must fail the send";
    } catch (const MailError& error) {
        EXPECT_FALSE(error.message().contains(account.password));
    }
    EXPECT_EQ(peer.events(QStringLiteral("refused_rcpt")).size(), SmtpSender::attempts);
    EXPECT_TRUE(peer.delivered().isEmpty());

    MailSettings wrongPassword = settings;
    wrongPassword.password = QStringLiteral("outra-senha-qualquer");
    try {
        SmtpSender(wrongPassword).send(sample(settings));
        ADD_FAILURE() << "a refused login must fail the send";
    } catch (const MailError& error) {
        EXPECT_FALSE(error.message().contains(wrongPassword.password));
    }

    MailSettings nobodyThere = settings;
    nobodyThere.port = QStringLiteral("1");
    EXPECT_THROW(SmtpSender(nobodyThere).send(sample(settings)), MailError);
    MailMessage noRecipient = sample(settings);
    noRecipient.recipients = {QStringLiteral(" \r\n")};
    EXPECT_THROW(SmtpSender(settings).send(noRecipient), MailError);
    EXPECT_TRUE(peer.delivered().isEmpty());
}

TEST(SmtpSender, SecurityModesDecideWhereThePasswordMayGo)
{
    const struct
    {
        const char16_t* security;
        bool peerOffersTls;
        bool trustPeer; // the sender knows the peer's certificate
        bool delivered;
        bool underTls;
    } cases[] = {
        {u"tentar", true, true, true, true},    // upgrades whenever offered
        {u"tentar", false, false, true, false}, // plain text where nothing better is offered
        {u"tentar", true, false, false, false}, // an unverified server gets nothing
        {u"exigir", true, true, true, true},
        {u"exigir", false, false, false, false}, // never a login in plain text
        {u"nunca", true, true, true, false},
    };
    for (const auto& c : cases) {
        const QString security = QString::fromUtf16(c.security);
        SCOPED_TRACE(security.toStdString() + (c.peerOffersTls ? " with STARTTLS" : " plain") +
                     (c.trustPeer ? ", trusted" : ""));
        SmtpPeerOptions options = account;
        options.starttls = c.peerOffersTls;
        SmtpPeer peer(options);
        MailSettings settings = peer.mailSettings();
        settings.security = security;
        SmtpSender sender(settings, c.trustPeer ? peer.certificate() : QString());
        if (c.delivered) {
            EXPECT_NO_THROW(sender.send(sample(settings)));
        } else {
            EXPECT_THROW(sender.send(sample(settings)), MailError);
        }

        const QList<DeliveredMail> mails = peer.delivered();
        ASSERT_EQ(mails.size(), c.delivered ? 1 : 0);
        if (c.delivered) {
            EXPECT_EQ(mails.first().tls, c.underTls);
            EXPECT_EQ(mails.first().login, account.user);
        }
        for (const QJsonObject& login : peer.events(QStringLiteral("auth")))
            EXPECT_EQ(login.value(QStringLiteral("tls")).toBool(), c.underTls);
        if (!c.delivered) {
            EXPECT_TRUE(peer.events(QStringLiteral("auth")).isEmpty());
        }
    }
}
