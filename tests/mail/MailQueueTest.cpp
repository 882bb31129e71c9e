/*
 * Drives MailQueue::sendPending over rows of cademail in a scratch database, sending through a
 * local SMTP peer. It checks which rows end up marked sent, what the peer received and what was
 * logged. Each case fills cadempresa with company() and the queue with queue(), then runs pass(),
 * which wraps an SmtpSender in ClosingSender so the session must be closed exactly once per pass.
 * state() reads a row back for comparison with pending and sent. queue_ lives as long as the
 * fixture, so what it remembers from one pass, such as mails sent but not marked, reaches the
 * next.
 */
#include "mail/MailQueue.h"

#include "core/WindowTimer.h"
#include "db/MainConnection.h"
#include "helpers/Fakes.h"
#include "helpers/ShopBuilder.h"
#include "helpers/SmtpPeer.h"
#include "helpers/TestServer.h"
#include "mail/MailMessage.h"
#include "mail/SmtpSender.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;

namespace {

// A message text of exactly `length` characters, without blanks at its ends.
QString text(int length, const QString& start = QStringLiteral("Mensagem"))
{
    // The start text is padded with x and cut to length, so text(50) has exactly 50 characters
    // with no blanks. A length below the start's size keeps only its first letters.
    return (start + QString(length, u'x')).left(length);
}

// Passes each mail on, counting the closes of its session.
class ClosingSender final : public MailSender
{
public:
    explicit ClosingSender(MailSender& next) : m_next(next) {}
    void send(const MailMessage& message) override { m_next.send(message); }
    // The close is counted before it is passed on, so pass() sees every close even if the wrapped
    // sender throws.
    void close() override
    {
        ++closed;
        m_next.close();
    }
    // Read by pass() after sendPending returns, where it must be exactly 1.
    int closed = 0;

private:
    MailSender& m_next;
};

class MailQueueTest : public ::testing::Test
{
protected:
    // As in the other fixtures, scratch must come before db and db before services. The queue
    // table is created before its user column is added.
    MailQueueTest() : db(scratch.settings()), services(db)
    {
        db.execute(mailQueueCreateStatement());
        db.execute(mailQueueUserColumnStatement());
    }

    void company(const QVariant& email)
    {
        // The old row is deleted first, so each call leaves exactly one company, code 1, whose
        // email may be NULL.
        db.execute({QStringLiteral("delete from cadempresa")});
        ShopBuilder(db).company(
            1, QStringLiteral("24.615.908/0001-53"),
            {{QStringLiteral("email"), email}, {QStringLiteral("fantasia"), QStringLiteral("Loja Teste")}});
    }

    qint64 queue(const QString& destinatario, const QString& assunto, const QString& mensagem,
                 const QString& usuario = QStringLiteral("Vendedor"))
    {
        // Every row gets the same DataHora. The new row's code is read back as the highest
        // CodEmail, which holds while rows are added one at a time.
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
        // Enviado as text, and whether DtEnvio is not null.
        return {r.value(0, 0).toString(), !r.value(0, 1).isNull()};
    }

    MailPassResult pass(SmtpPeer& peer, SmtpLimits limits = {}, Yield* yield = nullptr)
    {
        // The peer's settings are loaded only while no server is set, so a case that sets its own
        // keeps them. The port always comes from this peer.
        if (services.settings.mail.server.isEmpty())
            services.settings.mail = peer.mailSettings();
        services.settings.mail.port = peer.mailSettings().port;
        SmtpSender smtp(services.settings.mail, limits, yield);
        ClosingSender sender(smtp);
        inPass = true;
        // The guard clears inPass even when sendPending throws, as it does in the database error
        // case.
        const auto passEnded = qScopeGuard([this] { inPass = false; });
        const MailPassResult result = queue_.sendPending(services.context, sender);
        // Reached only when sendPending returns: sent, failed or stopped early, the session is
        // closed once.
        EXPECT_EQ(sender.closed, 1) << "the pass ends its session";
        return result;
    }

    // The lines written since `logStart` (at first: after the log's own first line).
    QStringList logged() const { return services.log.lines().mid(logStart); }
    // Starts at 1 to skip the log's own first line. Loops move it to the current size so that each
    // case reads only its own lines.
    qsizetype logStart = 1;

    // N with no send date, or S with one.
    const QPair<QString, bool> pending{QStringLiteral("N"), false};
    const QPair<QString, bool> sent{QStringLiteral("S"), true};

    ScratchDatabase scratch;
    Connection db;
    TestServices services;
    bool inPass = false;
    MailQueue queue_;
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
    // Only the mail whose subject contains "Segunda" is refused at the data stage.
    options.refuseSubjects = {QStringLiteral("Segunda")};
    SmtpPeer peer(options);
    QStringList errorLines;
    // Gathers the lines logged with error priority, to compare them with the lines of the pass.
    QObject::connect(&services.log, &ActivityLog::lineAppended,
                     [&errorLines](const QString& line, ActivityLog::Priority priority) {
                         if (priority == ActivityLog::Priority::Error)
                             errorLines.append(line);
                     });

    // Three rows with one refused give sent 2 and failed 1, and only the two delivered rows are
    // marked.
    const MailPassResult result = pass(peer);
    EXPECT_EQ(result.sent, 2);
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(state(first), sent);
    EXPECT_EQ(state(second), pending);
    EXPECT_EQ(state(third), sent);
    // Refused for good: not tried again; the session goes on with the next mail.
    EXPECT_EQ(peer.events(QStringLiteral("refused_data")).size(), 1);
    EXPECT_EQ(peer.sessions(), 1);
    ASSERT_EQ(logged().size(), 1);
    // The line names the row's code and quotes the server's reply.
    EXPECT_TRUE(logged()[0].startsWith(QStringLiteral("E-mail %1 não enviado: ").arg(second)))
        << logged()[0].toStdString();
    EXPECT_TRUE(logged()[0].contains(QStringLiteral("554 5.6.0 Message refused")))
        << logged()[0].toStdString();
    EXPECT_EQ(errorLines, logged()); // the journal sees the refusal as an error

    const QList<DeliveredMail> mails = peer.delivered();
    ASSERT_EQ(mails.size(), 2);
    EXPECT_EQ(mails[0].rcptTos, QStringList{QStringLiteral("ana@cliente.test")});
    EXPECT_EQ(mails[1].rcptTos, QStringList{QStringLiteral("caio@cliente.test")});
    EXPECT_EQ(mails[1].addresses(QStringLiteral("to")), QStringList{QStringLiteral("caio@cliente.test")});
    const QStringList names{QStringLiteral("Maria"), QStringLiteral("Rita")};
    // The display name is the row's Usuario. The envelope sender, Reply-To and
    // Disposition-Notification-To come from the settings, and every mail carries X-Priority 1.
    for (int i = 0; i < mails.size(); ++i) {
        EXPECT_EQ(mails[i].fromName(), names[i]);
        EXPECT_EQ(mails[i].mailFrom, services.settings.mail.from);
        EXPECT_EQ(mails[i].addresses(QStringLiteral("reply-to")),
                  QStringList{services.settings.mail.support});
        EXPECT_EQ(mails[i].addresses(QStringLiteral("disposition-notification-to")),
                  QStringList{services.settings.mail.from});
        EXPECT_EQ(mails[i].first(QStringLiteral("x-priority")), QStringLiteral("1"));
    }

    // The refused row is tried again at the next pass, and only it.
    const MailPassResult again = pass(peer);
    EXPECT_EQ(again.sent, 0);
    EXPECT_EQ(again.failed, 1);
    EXPECT_EQ(peer.delivered().size(), 2);
}

TEST_F(MailQueueTest, OnlyTextsLongerThanFiftyCharactersOnceTrimmedAreSent)
{
    company(QStringLiteral("loja@exemplo.com.br"));
    // Length is judged after trimming: 50 characters stays pending, while 51 is sent without its
    // outer blanks.
    const qint64 fifty = queue(QStringLiteral("a@cliente.test"), QStringLiteral("cinquenta"),
                               QStringLiteral("   ") + text(50) + QStringLiteral("   "));
    const qint64 fiftyOne = queue(QStringLiteral("b@cliente.test"), QStringLiteral("cinquenta e um"),
                                  QStringLiteral("   ") + text(51) + QStringLiteral("   "));
    // Longer than 50 for the server's trim, blank for the sender: nothing to send.
    const qint64 blank = queue(QStringLiteral("c@cliente.test"), QStringLiteral("em branco"),
                               QString(60, u'\t') + QString(3, u'\n'));
    SmtpPeer peer;
    const MailPassResult result = pass(peer);

    EXPECT_EQ(state(fifty), pending);
    EXPECT_EQ(state(fiftyOne), sent);
    EXPECT_EQ(state(blank), pending);
    // 60 tabs and 3 newlines trim to nothing, so that row is skipped too, which makes 2 skipped.
    EXPECT_EQ(result.skipped, 2);
    const QList<DeliveredMail> mails = peer.delivered();
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0].first(QStringLiteral("subject")), QStringLiteral("cinquenta e um"));
    EXPECT_TRUE(mails[0].body().contains(text(51)));
}

TEST_F(MailQueueTest, CompanyEmailOfFourCharactersSwitchesTheSenderOff)
{
    // One row stays queued through all four cases.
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
    }
}

TEST_F(MailQueueTest, SeveralAddressesInOneRowMakeOneMailToAll)
{
    company(QStringLiteral("loja@exemplo.com.br"));
    // Two addresses in one row, and three across every separator in another. Each row becomes one
    // mail with every address in the envelope and in To.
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

TEST_F(MailQueueTest, AnAddressThatWouldAddAnEnvelopeParameterIsRefusedForItsRowOnly)
{
    company(QStringLiteral("loja@exemplo.com.br"));
    // The "> NOTIFY=SUCCESS" tail would add an envelope parameter. Only that row fails, and the
    // next row still goes.
    const qint64 bad =
        queue(QStringLiteral("ana@cliente.test>  NOTIFY=SUCCESS"), QStringLiteral("Um"), text(60));
    const qint64 good = queue(QStringLiteral("bia@cliente.test"), QStringLiteral("Dois"), text(60));
    SmtpPeer peer;
    const MailPassResult result = pass(peer);

    EXPECT_EQ(result.sent, 1);
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(state(bad), pending);
    EXPECT_EQ(state(good), sent);
    const QList<DeliveredMail> mails = peer.delivered();
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0].rcptTos, QStringList{QStringLiteral("bia@cliente.test")});
    // The log quotes the whole raw destinatario.
    EXPECT_EQ(logged()
                  .filter(QStringLiteral("não enviado: destinatário inválido: "
                                         "\"ana@cliente.test>  NOTIFY=SUCCESS\""))
                  .size(),
              1)
        << logged().join(u'\n').toStdString();
}

TEST_F(MailQueueTest, QueuedTextsArriveIntactAndCannotAddHeaders)
{
    company(QStringLiteral("loja@exemplo.com.br"));
    // HTML is sent as text/plain exactly as written, plus a final newline.
    const QString html =
        QStringLiteral("<html><body><p>Seu pedido <b>123</b> foi faturado.</p></body></html>");
    queue(QStringLiteral("ana@cliente.test"), QStringLiteral("Promoção de Inverno: ação nº 2 — aproveite"),
          html, QStringLiteral("José Araújo"));
    // CR and LF are removed from the subject and from Usuario. The intruding headers therefore run
    // into the subject and name text and become no header of their own.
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
    // With nothing queued the pass stops at once.
    EXPECT_EQ(pass(peer).stop, MailPassResult::Stop::EmptyQueue);

    const qint64 code = queue(QStringLiteral("a@cliente.test"), QStringLiteral("Pedido"), text(80));
    // Without internet the pass stops before connecting, so the peer records no event at all.
    services.platform.internet = false;
    EXPECT_EQ(pass(peer).stop, MailPassResult::Stop::NoInternet);
    EXPECT_EQ(state(code), pending);
    EXPECT_TRUE(peer.delivered().isEmpty());
    EXPECT_TRUE(peer.events().isEmpty());
}

TEST_F(MailQueueTest, AMailThatCannotBeMarkedIsNeverSentAgain)
{
    company(QStringLiteral("loja@exemplo.com.br"));
    const qint64 code = queue(QStringLiteral("a@cliente.test"), QStringLiteral("Pedido"), text(80));
    // The trigger makes every update of cademail fail, so a mail can be delivered and still not be
    // marked.
    db.execute({QStringLiteral("CREATE TRIGGER recusa_marca BEFORE UPDATE ON cademail FOR EACH ROW "
                               "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'marca recusada'")});
    SmtpPeer peer;

    // The first pass sends the mail and fails to mark it. The second remembers it and does not
    // send it again, yet still counts it unmarked and leaves it pending.
    for (int i = 0; i < 2; ++i) {
        const MailPassResult result = pass(peer);
        EXPECT_EQ(result.sent, i == 0 ? 1 : 0);
        EXPECT_EQ(result.unmarked, 1);
        EXPECT_EQ(state(code), pending);
    }
    db.execute({QStringLiteral("DROP TRIGGER recusa_marca")});
    // With the trigger gone, the remembered mail is marked without a new send, so delivered stays
    // 1.
    EXPECT_EQ(pass(peer).unmarked, 0);
    EXPECT_EQ(state(code), sent);
    EXPECT_EQ(peer.delivered().size(), 1);

    // A new mail that reuses the key of a remembered one is another mail.
    db.execute({QStringLiteral("CREATE TRIGGER recusa_marca BEFORE UPDATE ON cademail FOR EACH ROW "
                               "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'marca recusada'")});
    // Sent on this pass and left unmarked, so queue_ remembers it.
    const qint64 other = queue(QStringLiteral("b@cliente.test"), QStringLiteral("Outro"), text(80));
    pass(peer);
    db.execute({QStringLiteral("DROP TRIGGER recusa_marca")});
    // Changing the subject and recipient under the same CodEmail makes it another mail, so it is
    // sent again, to the new address, and then marked.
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
    // Without cadempresa the pass ends with a DbError before any mail is sent.
    db.execute({QStringLiteral("DROP TABLE cadempresa")});
    SmtpPeer peer;
    EXPECT_THROW(pass(peer), DbError);
    EXPECT_TRUE(peer.delivered().isEmpty());
}

TEST_F(MailQueueTest, TwentyMailsGoOverOneSession)
{
    company(QStringLiteral("loja@exemplo.com.br"));
    QList<qint64> codes;
    for (int i = 0; i < 20; ++i)
        codes.append(queue(QStringLiteral("cliente%1@loja.test").arg(i), QStringLiteral("Pedido %1").arg(i),
                           text(60), QStringLiteral("Vendedor %1").arg(i)));
    const qint64 shortText = queue(QStringLiteral("x@loja.test"), QStringLiteral("Curto"), text(50));
    // This peer asks for a login, and the whole batch must use one session and one authentication.
    SmtpPeer peer(SmtpPeerOptions{
        QStringLiteral("naoresponda@fabricante.test"), QStringLiteral("s3nh@"), {}, {}, false, false, {}});

    const MailPassResult result = pass(peer);
    EXPECT_EQ(peer.sessions(), 1);
    EXPECT_EQ(peer.events(QStringLiteral("auth")).size(), 1);
    // The 20 rows of 60 characters are sent, the 50-character row is skipped and nothing is
    // logged.
    EXPECT_EQ(result.sent, 20);
    EXPECT_EQ(result.skipped, 1);
    const QList<DeliveredMail> mails = peer.delivered();
    ASSERT_EQ(mails.size(), 20);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(mails[i].first(QStringLiteral("subject")), QStringLiteral("Pedido %1").arg(i));
        EXPECT_EQ(mails[i].rcptTos, QStringList{QStringLiteral("cliente%1@loja.test").arg(i)});
        EXPECT_EQ(mails[i].fromName(), QStringLiteral("Vendedor %1").arg(i));
        EXPECT_EQ(state(codes[i]), sent);
    }
    EXPECT_EQ(state(shortText), pending);
    EXPECT_TRUE(logged().isEmpty());
}

// Servers that keep the text and then fail to confirm it, or never greet:
// no mail goes twice in a pass, the pass ends within the limits, every row
// stays pending and one line says why.
TEST_F(MailQueueTest, MisbehavingServersNeverGetAMailTwiceInAPass)
{
    company(QStringLiteral("loja@exemplo.com.br"));
    QList<qint64> codes;
    for (int i = 0; i < 3; ++i)
        codes.append(queue(QStringLiteral("cliente%1@loja.test").arg(i), QStringLiteral("Pedido %1").arg(i),
                           text(60)));
    const SmtpLimits limits{2, 1, 10};
    const struct
    {
        const char* mode;
        int delivered;
        qsizetype sessions;
        const char* line;
    } cases[] = {
        {"close-after-data", 1, 1, "E-mail %1 sem resposta do servidor ao fim do texto; fica pendente"},
        {"silent-after-data", 1, 1, "E-mail %1 sem resposta do servidor ao fim do texto; fica pendente"},
        // A silent server already had the whole wait: no second session.
        {"never-greet", 0, 1, "E-mail %1 não enviado; os demais ficam para a próxima passagem"},
    };
    // Each case gets a new log window and a new peer, and the peer's mode decides how it
    // misbehaves.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        logStart = services.log.lines().size();
        SmtpPeerOptions options;
        options.mode = QString::fromLatin1(c.mode);
        SmtpPeer peer(options);
        QElapsedTimer clock;
        clock.start();
        // The first row fails and the pass ends, so the other two are not tried: failed 1,
        // notTried 2.
        const MailPassResult result = pass(peer, limits);
        // Each wait costs at most the response limit of one second.
        EXPECT_LT(clock.elapsed(), 1000 * (SmtpSender::attempts + 1));
        // After the data stage the server holds the mail (delivered 1) but never confirms it, so
        // the row stays pending and is not sent again in this pass. A server that never greets
        // receives nothing.
        EXPECT_EQ(peer.delivered().size(), c.delivered);
        EXPECT_EQ(peer.sessions(), c.sessions);
        EXPECT_EQ(result.sent, 0);
        EXPECT_EQ(result.failed, 1);
        EXPECT_EQ(result.notTried, 2);
        for (const qint64 code : codes)
            EXPECT_EQ(state(code), pending);
        ASSERT_EQ(logged().size(), 1);
        EXPECT_TRUE(logged()[0].startsWith(QString::fromUtf8(c.line).arg(codes[0])))
            << logged()[0].toStdString();
    }
}

// A refused login or TLS set-up would fail every mail the same way: the pass
// ends at the first, without a second try.
TEST_F(MailQueueTest, PermanentFailuresEndThePassAtOnce)
{
    company(QStringLiteral("loja@exemplo.com.br"));
    QList<qint64> codes;
    for (int i = 0; i < 3; ++i)
        codes.append(queue(QStringLiteral("cliente%1@loja.test").arg(i), QStringLiteral("Pedido %1").arg(i),
                           text(60)));
    const QString password = QStringLiteral("s3nh@-c3rt4");
    const struct
    {
        const char* what;
        bool starttls;
        const char* security;
        const char* password;
        const char* reason;
    } cases[] = {
        {"refused login", false, "tentar", "senha-errada", "535"},
        {"certificate from an unknown CA", true, "tentar", "s3nh@-c3rt4", "certificate"},
        {"no STARTTLS where it is required", false, "exigir", "s3nh@-c3rt4", "STARTTLS"},
    };
    // Each case sets up its own peer and settings. One uses a wrong password, refused with 535.
    // One uses a STARTTLS peer whose certificate the sender does not accept. One requires STARTTLS
    // with "exigir" from a peer that offers none.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        logStart = services.log.lines().size();
        SmtpPeerOptions options;
        options.user = QStringLiteral("naoresponda@fabricante.test");
        options.password = password;
        options.starttls = c.starttls;
        SmtpPeer peer(options);
        services.settings.mail = peer.mailSettings();
        services.settings.mail.security = QString::fromLatin1(c.security);
        services.settings.mail.password = QString::fromLatin1(c.password);

        // The first row fails and the other two are left untried, within one session and at most
        // one login.
        const MailPassResult result = pass(peer);
        EXPECT_EQ(peer.sessions(), 1);
        EXPECT_LE(peer.events(QStringLiteral("auth")).size(), 1);
        EXPECT_TRUE(peer.delivered().isEmpty());
        EXPECT_EQ(result.failed, 1);
        EXPECT_EQ(result.notTried, 2);
        for (const qint64 code : codes)
            EXPECT_EQ(state(code), pending);
        ASSERT_EQ(logged().size(), 1);
        EXPECT_TRUE(logged()[0].startsWith(
            QStringLiteral("E-mail %1 não enviado; os demais ficam para a próxima passagem: ")
                .arg(codes[0])));
        EXPECT_TRUE(logged()[0].contains(QString::fromLatin1(c.reason), Qt::CaseInsensitive))
            << logged()[0].toStdString();
        // The failure line never contains the configured password.
        EXPECT_FALSE(logged()[0].contains(services.settings.mail.password));
        // Clearing the settings leaves the server empty, so a later pass() takes the peer's
        // settings again.
        services.settings.mail = {};
    }
}

// The window's timers go on while the pass waits for a server that never
// answers, as in the long jobs' breaths.
TEST_F(MailQueueTest, TimersRunWhileThePassWaitsForAHangingServer)
{
    company(QStringLiteral("loja@exemplo.com.br"));
    const qint64 code = queue(QStringLiteral("a@cliente.test"), QStringLiteral("Pedido"), text(80));
    SmtpPeerOptions options;
    options.mode = QStringLiteral("never-greet");
    SmtpPeer peer(options);
    // The timer must keep firing while pass() is blocked on the silent server.
    WindowTimer Timer2(200, true);
    int ticks = 0;
    bool passWasRunning = false;
    QObject::connect(&Timer2, &WindowTimer::timeout, [&] {
        ++ticks;
        // Set by a tick that arrives while the pass is running, which shows the wait let the timer
        // through.
        passWasRunning = passWasRunning || inPass;
    });

    // The yield is handed to SmtpSender, so its waits keep running the event loop.
    EventLoopYield yield;
    pass(peer, SmtpLimits{2, 2, 10}, &yield);
    // At least five ticks must land during the wait.
    EXPECT_GE(ticks, 5);
    EXPECT_TRUE(passWasRunning);
    EXPECT_EQ(state(code), pending);
}
