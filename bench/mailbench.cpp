// sentinora-mailbench: one pass of the mail queue over N queued mails to a
// loopback SMTP peer, as the agent sends them (one session for the pass),
// then the same N mails one session per mail (a connection, a greeting and a
// login each, as the relay used to send them), on the server of a settings
// file. Prints, for each, the seconds, the mails per second and the SMTP
// sessions the peer counted, then the ratio of the two rates.
//
//   sentinora-mailbench --config FILE --count N --peer-dir DIR
//
// The peer is tests/helpers/smtp_peer.py writing into DIR; the settings'
// [Email] section points at it. The queue of the main database is emptied
// first.
#include "BenchSession.h"
#include "mail/MailQueue.h"
#include "mail/SmtpSender.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

using namespace sentinora;
using namespace sentinora::bench;

namespace {

// The relay as it was: every mail on a session of its own.
class SessionPerMail final : public MailSender
{
public:
    explicit SessionPerMail(MailSender& next) : m_next(next) {}
    void send(const MailMessage& message) override
    {
        m_next.send(message);
        m_next.close();
    }
    void close() override { m_next.close(); }

private:
    MailSender& m_next;
};

qsizetype sessions(const QString& peerDir)
{
    QFile file(peerDir + QStringLiteral("/events.jsonl"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().count("\"event\": \"session\"");
}

void fillQueue(Connection& db, int count)
{
    // As the agent's connection does at start.
    for (const SqlLines& statement : {mailQueueCreateStatement(), mailQueueUserColumnStatement()}) {
        try {
            db.execute(statement);
        } catch (const DbError&) {
            // The table or the column exists already.
        }
    }
    db.execute({QStringLiteral("delete from cademail")});
    const int batch = 500;
    for (int first = 0; first < count; first += batch) {
        SqlLines insert{
            QStringLiteral("insert into cademail (DataHora, Assunto, Mensagem, destinatario, Usuario) "
                           "values")};
        for (int i = first; i < std::min(count, first + batch); ++i) {
            insert.append(QStringLiteral("%1(NOW(), 'Pedido %2', "
                                         "'Seu pedido %2 foi faturado e segue hoje pela transportadora.', "
                                         "'cliente%2@loja.test', 'Caixa 1')")
                              .arg(i == first ? QString() : QStringLiteral(","))
                              .arg(i));
        }
        db.execute(insert);
    }
}

struct Run
{
    double seconds = 0;
    int sent = 0;
    qsizetype sessions = 0;
    double rate() const { return seconds > 0 ? sent / seconds : 0; }
};

Run timePass(JobContext& ctx, MailSender& sender, const QString& peerDir, int count)
{
    fillQueue(ctx.db, count);
    MailQueue queue;
    const qsizetype before = sessions(peerDir);
    QElapsedTimer clock;
    clock.start();
    const MailPassResult result = queue.sendPending(ctx, sender);
    Run run;
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    run.sent = result.sent;
    run.sessions = sessions(peerDir) - before;
    if (result.stop != MailPassResult::Stop::Done || result.sent != count)
        throw Error(QStringLiteral("the pass sent %1 of %2 mails").arg(result.sent).arg(count));
    return run;
}

QString describe(const QString& what, const Run& run)
{
    return QStringLiteral("%1: %2 mails in %3 s = %4 mails/s, %5 SMTP sessions")
        .arg(what)
        .arg(run.sent)
        .arg(run.seconds, 0, 'f', 2)
        .arg(run.rate(), 0, 'f', 1)
        .arg(run.sessions);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption configOption(QStringLiteral("config"), QStringLiteral("settings file"),
                                          QStringLiteral("file"));
    const QCommandLineOption countOption(QStringLiteral("count"), QStringLiteral("mails to queue"),
                                         QStringLiteral("n"), QStringLiteral("500"));
    const QCommandLineOption peerOption(QStringLiteral("peer-dir"), QStringLiteral("folder of the SMTP peer"),
                                        QStringLiteral("dir"));
    parser.addOptions({configOption, countOption, peerOption});
    parser.process(app);
    if (!parser.isSet(configOption) || !parser.isSet(peerOption)) {
        print(QStringLiteral("usage: sentinora-mailbench --config FILE --count N --peer-dir DIR"));
        return 2;
    }
    try {
        BenchSession session(parser.value(configOption), QString());
        if (!session.platform->detectInternet())
            throw Error(QStringLiteral("no default route: the mail pass would send nothing"));
        JobContext& ctx = session.ctx;
        const int count = parser.value(countOption).toInt();
        const QString peerDir = parser.value(peerOption);

        SmtpSender smtp(session.settings.mail, SmtpLimits{}, &session.yield);
        const Run pass = timePass(ctx, smtp, peerDir, count);
        print(describe(QStringLiteral("one session per pass"), pass));
        SessionPerMail perMail(smtp);
        const Run old = timePass(ctx, perMail, peerDir, count);
        print(describe(QStringLiteral("one session per mail"), old));
        print(QStringLiteral("ratio: %1").arg(pass.rate() / old.rate(), 0, 'f', 2));
        for (const QString& line : session.log.lines().mid(1))
            print(QStringLiteral("log: ") + line);
        return 0;
    } catch (const Error& error) {
        print(QStringLiteral("error: ") + error.message());
        return 1;
    }
}
