#pragma once

#include "db/Connection.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace sentinora {

class MailSender;
struct MailMessage;
struct JobContext;

// What one pass did, for the command-line tool; the window shows nothing.
struct MailPassResult
{
    enum class Stop { Done, NoInternet, NoCompanyEmail, EmptyQueue };
    Stop stop = Stop::Done;
    int sent = 0;     // mails the server accepted
    int failed = 0;   // sends that failed; rows stay pending
    int unmarked = 0; // sent, but the mark-as-sent statement failed
    int skipped = 0;  // pending rows whose text is 50 characters or shorter, or blank
    int notTried = 0; // left for the next pass, after a failure that ended this one
};

// The sender of the mail queue that the shop's other programs fill in
// `cademail`. It lives as long as the agent: it remembers the mails that went
// out but could not be marked, so that a failing mark never sends a mail again.
class MailQueue
{
public:
    // One pass over the queue (the handler of tmEmail): sends every pending
    // mail whose trimmed text is longer than 50 characters over one session
    // of `sender` and marks each one the server accepted. A mail that fails
    // leaves a line in the activity log; a failure that the mails behind it
    // would share (server down, login or TLS refused, no answer to a text)
    // ends the pass, and they wait for the next one. An error that ends the
    // pass goes on to the caller.
    MailPassResult sendPending(JobContext& ctx, MailSender& sender);

    // The pending-mail query of qryEmail, two lines.
    static SqlLines pendingStatement();
    // The mark-as-sent statement for the row whose key reads `codEmail`.
    static SqlLines markSentStatement(const QString& codEmail);
    // Counts the pending rows that the pending-mail query leaves out.
    static SqlLines shortTextStatement();

private:
    // A mail that went out but is still pending in its database.
    struct Unmarked
    {
        QString database;
        QString code;
        QByteArray fingerprint; // of the row's content: a reused key is another mail
    };

    void pass(JobContext& ctx, MailSender& sender, MailPassResult& result);
    enum class SendOutcome { Sent, Failed, EndsPass };
    // Sends the mail of one row; a failure leaves its line in the log.
    SendOutcome sendRow(JobContext& ctx, MailSender& sender, const QString& code, MailMessage& message);
    bool markSent(JobContext& ctx, const QString& code);

    QList<Unmarked> m_unmarked;
};

// What a pass did, in one line: "E-mails enviados: 2; não enviados: 0", or
// why nothing went.
QString passSummary(const MailPassResult& result);

} // namespace sentinora
