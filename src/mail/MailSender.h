#pragma once

#include "core/Errors.h"

namespace sentinora {

struct MailMessage;

// What a failed send means for the mails still waiting behind it.
enum class MailFailure {
    // The server refused this mail (a recipient, the sender, the text), or
    // the mail is unfit to go: the next mail may still go.
    Mail,
    // The server could not be reached or stopped answering before it had the
    // text, after every attempt: the next mail would wait the same.
    Server,
    // The login or the TLS set-up failed for good (refused login, STARTTLS
    // refused or missing, untrusted certificate, no server configured): the
    // next mail would fail the same, and trying again risks the account.
    Setup,
    // The whole text went out but the server's answer to its end never came
    // or was broken: the mail may have been delivered. It is not sent again
    // in this pass.
    Unconfirmed,
};

// A send that did not go through, with the server's or the library's reason
// (never a password).
class MailError : public Error
{
public:
    explicit MailError(const QString& message, MailFailure failure = MailFailure::Mail)
        : Error(message), m_failure(failure)
    {
    }
    MailFailure failure() const { return m_failure; }
    // Whether the mails behind this one are better left for the next pass.
    bool endsPass() const { return m_failure != MailFailure::Mail; }

private:
    MailFailure m_failure;
};

// What the mail jobs send through: SMTP in the agent, a loopback server in
// the tests. A sender keeps its session open from one mail to the next.
class MailSender
{
public:
    virtual ~MailSender() = default;
    // Sends one mail, opening the session when none is open; returns once
    // the server has accepted the message for every recipient, throws
    // MailError otherwise.
    virtual void send(const MailMessage& message) = 0;
    // Ends the session, if one is open; the next send opens a new one.
    virtual void close() {}
};

} // namespace sentinora
