#pragma once

#include "db/Connection.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace sentinora {

class MailSender;
class WindowTimer;
struct JobContext;

// What one pass did, for the command-line tool; the window shows nothing.
struct MailPassResult
{
    enum class Stop { Done, NoInternet, NoCompanyEmail, EmptyQueue };
    Stop stop = Stop::Done;
    int sent = 0;     // mails the server accepted
    int failed = 0;   // sends that failed after their attempts; rows stay pending
    int unmarked = 0; // sent, but the mark-as-sent statement failed
};

// The sender of the mail queue that the shop's other programs fill in
// `cademail`. It lives as long as the agent: it remembers the mails that went
// out but could not be marked, so that a failing mark never sends a mail again.
class MailQueue
{
public:
    // One pass over the queue (the handler of tmEmail): sends every pending
    // mail whose trimmed text is longer than 50 characters and marks each one
    // the server accepted. `tmEmail` is disabled during the pass and enabled
    // at its end, also when an error ends the pass (the error goes on to the
    // caller).
    MailPassResult EnviaEmail(JobContext& ctx, MailSender& sender, WindowTimer& tmEmail);

    // The pending-mail query of qryEmail, two lines.
    static SqlLines pendingStatement();
    // The mark-as-sent statement for the row whose key reads `codEmail`.
    static SqlLines markSentStatement(const QString& codEmail);

private:
    // A mail that went out but is still pending in its database.
    struct Unmarked
    {
        QString database;
        QString code;
        QByteArray fingerprint; // of the row's content: a reused key is another mail
    };

    void pass(JobContext& ctx, MailSender& sender, MailPassResult& result);
    bool markSent(JobContext& ctx, const QString& code);

    QList<Unmarked> m_unmarked;
};

} // namespace sentinora
