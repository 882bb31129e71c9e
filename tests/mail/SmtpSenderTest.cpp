#include "mail/SmtpSender.h"

#include "core/JobServices.h"
#include "helpers/SmtpPeer.h"
#include "mail/MailMessage.h"
#include "mail/MailSetup.h"

#include <QTimeZone>
#include <QTimer>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <optional>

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

// What a failed send says about the mails behind it, and what is retried.
TEST(SmtpSender, RefusalsAreFinalAndNeverShowThePassword)
{
    SmtpPeerOptions refusing = account;
    refusing.refuseRecipients = {QStringLiteral("gerente@loja.test")};
    SmtpPeer peer(refusing);
    const MailSettings settings = peer.mailSettings();
    MailSettings wrongPassword = settings;
    wrongPassword.password = QStringLiteral("outra-senha-qualquer");
    MailSettings nobodyThere = settings;
    nobodyThere.port = QStringLiteral("1");
    MailSettings noServer = settings;
    noServer.server.clear();
    MailMessage noRecipient = sample(settings);
    noRecipient.recipients = {QStringLiteral(" \r\n")};

    const struct
    {
        const char* what;
        MailSettings settings;
        MailMessage message;
        MailFailure failure;
        const char* reason; // part of the error's text
    } cases[] = {
        {"refused recipient", settings, sample(settings), MailFailure::Mail, "550 5.1.1 Recipient refused"},
        {"refused login", wrongPassword, sample(settings), MailFailure::Setup, "535"},
        {"nobody listening", nobodyThere, sample(settings), MailFailure::Server, "127.0.0.1:1"},
        {"no server configured", noServer, sample(settings), MailFailure::Setup, "[Email] Servidor"},
        {"no recipient", settings, noRecipient, MailFailure::Mail, "sem destinatário"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            SmtpSender(c.settings).send(c.message);
            ADD_FAILURE() << "the send must fail";
        } catch (const MailError& error) {
            EXPECT_EQ(error.failure(), c.failure);
            EXPECT_TRUE(error.message().contains(QString::fromUtf8(c.reason)))
                << error.message().toStdString();
            EXPECT_FALSE(error.message().contains(c.settings.password));
        }
    }
    // Neither the refused recipient nor the refused login was tried again.
    EXPECT_EQ(peer.events(QStringLiteral("refused_rcpt")).size(), 1);
    EXPECT_EQ(peer.events(QStringLiteral("auth")).size(), 2);
    EXPECT_TRUE(peer.delivered().isEmpty());
}

TEST(SmtpSender, OnlyWhatMayPassOnASecondTryIsRetried)
{
    const struct
    {
        const char* what;
        SmtpAttempt attempt;
        bool retry;
        MailFailure failure;
    } cases[] = {
        {"nobody listening", {CURLE_COULDNT_CONNECT, 0, false, {}, {}}, true, MailFailure::Server},
        {"no greeting in time", {CURLE_OPERATION_TIMEDOUT, 0, false, {}, {}}, false, MailFailure::Server},
        {"dropped before the text", {CURLE_RECV_ERROR, 250, false, {}, {}}, true, MailFailure::Server},
        {"recipient deferred", {CURLE_SEND_ERROR, 451, false, {}, {}}, true, MailFailure::Mail},
        {"recipient refused", {CURLE_SEND_ERROR, 550, false, {}, {}}, false, MailFailure::Mail},
        {"login refused", {CURLE_LOGIN_DENIED, 535, false, {}, {}}, false, MailFailure::Setup},
        {"login deferred", {CURLE_LOGIN_DENIED, 454, false, {}, {}}, true, MailFailure::Setup},
        {"STARTTLS refused", {CURLE_USE_SSL_FAILED, 454, false, {}, {}}, false, MailFailure::Setup},
        {"untrusted certificate",
         {CURLE_PEER_FAILED_VERIFICATION, 220, false, {}, {}},
         false,
         MailFailure::Setup},
        {"no TLS where TLS was asked",
         {CURLE_SSL_CONNECT_ERROR, 0, false, {}, {}},
         false,
         MailFailure::Setup},
        {"text refused", {CURLE_WEIRD_SERVER_REPLY, 554, true, {}, {}}, false, MailFailure::Mail},
        {"text deferred", {CURLE_WEIRD_SERVER_REPLY, 451, true, {}, {}}, true, MailFailure::Mail},
        {"closed after the text", {CURLE_RECV_ERROR, 354, true, {}, {}}, false, MailFailure::Unconfirmed},
        {"silent after the text",
         {CURLE_OPERATION_TIMEDOUT, 354, true, {}, {}},
         false,
         MailFailure::Unconfirmed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SmtpVerdict verdict = judgeAttempt(c.attempt);
        EXPECT_EQ(verdict.retry, c.retry);
        EXPECT_EQ(verdict.failure, c.failure);
    }
}

TEST(SmtpSender, OneSessionServesMailAfterMail)
{
    SmtpPeerOptions refusing = account;
    refusing.refuseRecipients = {QStringLiteral("recusado@loja.test")};
    SmtpPeer peer(refusing);
    const MailSettings settings = peer.mailSettings();
    SmtpSender sender(settings);
    for (int i = 0; i < 3; ++i)
        sender.send(sample(settings));
    EXPECT_EQ(peer.sessions(), 1);
    EXPECT_EQ(peer.events(QStringLiteral("auth")).size(), 1);

    // A refused command ends the session; the next mail opens another.
    MailMessage refused = sample(settings);
    refused.recipients = {QStringLiteral("recusado@loja.test")};
    EXPECT_THROW(sender.send(refused), MailError);
    sender.send(sample(settings));
    EXPECT_EQ(peer.sessions(), 2);
    sender.close();
    sender.send(sample(settings));
    EXPECT_EQ(peer.sessions(), 3);
    EXPECT_EQ(peer.delivered().size(), 5);
}

TEST(SmtpSender, ImplicitTlsOnPort465OrWhenAskedFor)
{
    MailSettings s;
    s.server = QStringLiteral("smtp.fabricante.test");
    const struct
    {
        const char* port;
        const char* security;
        const char* url;
    } cases[] = {
        {"587", "tentar", "smtp://smtp.fabricante.test:587"},
        {"465", "tentar", "smtps://smtp.fabricante.test:465"},
        {" 465 ", "exigir", "smtps://smtp.fabricante.test:465"},
        {"2465", "ssl", "smtps://smtp.fabricante.test:2465"},
        {"25", "nunca", "smtp://smtp.fabricante.test:25"},
    };
    for (const auto& c : cases) {
        s.port = QString::fromLatin1(c.port);
        s.security = QString::fromLatin1(c.security);
        EXPECT_EQ(SmtpConnection::url(s), QByteArray(c.url)) << c.port << " " << c.security;
    }
}

TEST(SmtpSender, SecurityModesDecideWhereThePasswordMayGo)
{
    const struct
    {
        const char16_t* security;
        bool peerOffersTls;
        bool implicitTls; // the peer speaks TLS from the first byte
        bool trustPeer;   // [Email] CA names the peer's certificate
        bool delivered;
        bool underTls;
    } cases[] = {
        {u"tentar", true, false, true, true, true},    // upgrades whenever offered
        {u"tentar", false, false, false, true, false}, // plain text where nothing better is offered
        {u"tentar", true, false, false, false, false}, // an unverified server gets nothing
        {u"exigir", true, false, true, true, true},
        {u"exigir", false, false, false, false, false}, // never a login in plain text
        {u"nunca", true, false, true, true, false},
        {u"ssl", false, true, true, true, true},
        {u"ssl", false, true, false, false, false},  // certificate checked here too
        {u"ssl", false, false, false, false, false}, // a plain server is not spoken to
    };
    for (const auto& c : cases) {
        const QString security = QString::fromUtf16(c.security);
        SCOPED_TRACE(security.toStdString() + (c.peerOffersTls ? " with STARTTLS" : "") +
                     (c.implicitTls ? " implicit TLS" : "") + (c.trustPeer ? ", trusted" : ""));
        SmtpPeerOptions options = account;
        options.starttls = c.peerOffersTls;
        options.implicitTls = c.implicitTls;
        SmtpPeer peer(options);
        MailSettings settings = peer.mailSettings();
        settings.security = security;
        if (c.trustPeer)
            settings.caFile = peer.certificate();
        SmtpSender sender(settings, SmtpLimits{5, 5, 20});
        if (c.delivered) {
            EXPECT_NO_THROW(sender.send(sample(settings)));
        } else {
            try {
                sender.send(sample(settings));
                ADD_FAILURE() << "the send must fail";
            } catch (const MailError& error) {
                EXPECT_EQ(error.failure(), MailFailure::Setup) << error.message().toStdString();
            }
            // Refused for good: one session, no second try.
            EXPECT_EQ(peer.sessions(), 1);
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

// A job nested in a breath of a dialogue (a backup's alert during the mail
// pass) may send through the same sender: it gets a session of its own
// instead of the handle that the worker is using.
TEST(SmtpSender, ASendNestedInABreathGetsItsOwnSession)
{
    SmtpPeerOptions options = account;
    options.mode = QStringLiteral("silent-after-data"); // each dialogue waits out the response limit
    SmtpPeer peer(options);
    const MailSettings settings = peer.mailSettings();
    EventLoopYield yield;
    SmtpSender sender(settings, SmtpLimits{2, 1, 10}, &yield);
    std::optional<MailFailure> nested;
    QTimer::singleShot(300, [&] {
        try {
            sender.send(sample(settings));
        } catch (const MailError& error) {
            nested = error.failure();
        }
    });
    try {
        sender.send(sample(settings));
        ADD_FAILURE() << "the end of DATA is never answered";
    } catch (const MailError& error) {
        EXPECT_EQ(error.failure(), MailFailure::Unconfirmed);
    }
    EXPECT_EQ(nested, MailFailure::Unconfirmed);
    EXPECT_EQ(peer.sessions(), 2);
    EXPECT_EQ(peer.delivered().size(), 2);
}
