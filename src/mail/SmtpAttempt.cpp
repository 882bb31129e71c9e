#include "SmtpAttempt.h"

#include <curl/curl.h>

namespace sentinora {
namespace {

// Failures of the login or of the TLS set-up that no second try mends.
bool setupFailure(int code)
{
    switch (code) {
    case CURLE_USE_SSL_FAILED:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_NOT_BUILT_IN:
        return true;
    default:
        return false;
    }
}

} // namespace

SmtpVerdict judgeAttempt(const SmtpAttempt& a)
{
    const bool refused = a.reply >= 500 && a.reply < 600;
    const bool deferred = a.reply >= 400 && a.reply < 500;
    if (a.textSent) {
        // A clear refusal of the text means it was not kept.
        if (refused)
            return {false, MailFailure::Mail};
        if (deferred)
            return {true, MailFailure::Mail};
        return {false, MailFailure::Unconfirmed};
    }
    if (a.code == CURLE_LOGIN_DENIED)
        return deferred ? SmtpVerdict{true, MailFailure::Setup} : SmtpVerdict{false, MailFailure::Setup};
    if (setupFailure(a.code))
        return {false, MailFailure::Setup};
    if (refused)
        return {false, MailFailure::Mail};
    if (deferred)
        return {true, MailFailure::Mail};
    // A server gone silent already had its full wait: waiting as long again
    // would hold the pass twice the time an answer may take.
    if (a.code == CURLE_OPERATION_TIMEDOUT)
        return {false, MailFailure::Server};
    // Nobody listening, a connection dropped.
    return {true, MailFailure::Server};
}

QString describeAttempt(const SmtpAttempt& a)
{
    QString text = a.error.trimmed();
    if (text.isEmpty())
        text = QString::fromUtf8(curl_easy_strerror(CURLcode(a.code)));
    if (a.reply >= 400 && !a.serverLine.isEmpty())
        text += QStringLiteral("; o servidor respondeu: ") + a.serverLine;
    return text;
}

} // namespace sentinora
