#pragma once

#include "MailSender.h"

#include <QString>

namespace sentinora {

// What one SMTP dialogue for one mail ended with.
struct SmtpAttempt
{
    int code = 0;          // libcurl's result; 0 is success
    long reply = 0;        // the server's last reply code (0: none in this dialogue)
    bool textSent = false; // the whole text was handed over: the end of DATA followed
    QString error;         // libcurl's description of the failure
    QString serverLine;    // the server's last reply line, as it sent it

    bool ok() const { return code == 0; }
};

// What a failed attempt means: whether another attempt may pass, and what
// the failure is when none is left (or none is allowed).
struct SmtpVerdict
{
    bool retry = false;
    MailFailure failure = MailFailure::Mail;
};

// Only what may pass on a second try is tried again: a dropped or silent
// connection before the server had the text, or a 4xx answer. A refused
// login, a failed TLS set-up and a 5xx answer are final; so is a missing or
// broken answer to the end of DATA, since the server may have kept the mail.
SmtpVerdict judgeAttempt(const SmtpAttempt& attempt);

// The reason for a log line: libcurl's description and the server's own
// answer when it gave one.
QString describeAttempt(const SmtpAttempt& attempt);

} // namespace sentinora
