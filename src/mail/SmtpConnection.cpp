#include "SmtpConnection.h"

#include <algorithm>
#include <cstring>
#include <curl/curl.h>

namespace sentinora {

struct SmtpHandle
{
    CURL* curl = curl_easy_init();
    curl_slist* recipients = nullptr;
    char errorText[CURL_ERROR_SIZE] = {};
    // libcurl keeps pointers to these texts, so they live as long as the handle.
    QByteArray url, user, password, caFile, from;
    // The text of the mail under way, how much of it libcurl has taken, and
    // the server's last refusal.
    QByteArray data;
    qsizetype offset = 0;
    QByteArray lastLine;

    ~SmtpHandle()
    {
        if (curl)
            curl_easy_cleanup(curl);
        curl_slist_free_all(recipients);
    }
};

namespace {

size_t readBody(char* buffer, size_t size, size_t count, void* user)
{
    auto* h = static_cast<SmtpHandle*>(user);
    const qsizetype n = std::min<qsizetype>(h->data.size() - h->offset, qsizetype(size * count));
    std::memcpy(buffer, h->data.constData() + h->offset, size_t(n));
    h->offset += n;
    return size_t(n);
}

int trace(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    // Only refusals: after one, libcurl's QUIT brings a "221" that says nothing.
    if (type == CURLINFO_HEADER_IN && size > 0 && (data[0] == '4' || data[0] == '5'))
        static_cast<SmtpHandle*>(user)->lastLine = QByteArray(data, qsizetype(size)).trimmed();
    return 0;
}

} // namespace

SmtpSecurity smtpSecurity(const QString& setting)
{
    const QString value = setting.trimmed().toLower();
    if (value == u"exigir")
        return SmtpSecurity::Require;
    if (value == u"nunca")
        return SmtpSecurity::Never;
    if (value == u"ssl")
        return SmtpSecurity::Implicit;
    return SmtpSecurity::Try;
}

QByteArray SmtpConnection::url(const MailSettings& settings)
{
    QString host = settings.server.trimmed();
    if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']';
    const QString port = settings.port.trimmed();
    const bool implicitTls = smtpSecurity(settings.security) == SmtpSecurity::Implicit || port == u"465";
    return (implicitTls ? "smtps://" : "smtp://") + host.toUtf8() + ':' + port.toLatin1();
}

SmtpConnection::SmtpConnection(const MailSettings& settings, const SmtpLimits& limits)
    : m_handle(std::make_unique<SmtpHandle>())
{
    SmtpHandle& h = *m_handle;
    CURL* c = h.curl;
    if (!c)
        return;
    h.url = url(settings);
    h.user = settings.user.toUtf8();
    h.password = settings.password.toUtf8();
    h.caFile = settings.caFile.toLocal8Bit();

    curl_easy_setopt(c, CURLOPT_URL, h.url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readBody);
    curl_easy_setopt(c, CURLOPT_READDATA, &h);
    if (!settings.user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, h.user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, h.password.constData());
    }
    switch (smtpSecurity(settings.security)) {
    case SmtpSecurity::Try:
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
        break;
    case SmtpSecurity::Require:
    case SmtpSecurity::Implicit:
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        break;
    case SmtpSecurity::Never:
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_NONE));
        break;
    }
    // The bundle replaces the system's list, so it is set only when configured.
    if (!h.caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, h.caFile.constData());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
    // Every reply of the server, the greeting and the answer to the end of
    // the text included; the low-speed limit covers the text itself.
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, limits.responseSeconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.responseSeconds);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, h.errorText);
    // The trace gives the server's own reply lines for the log; what goes
    // out (the login among it) is never looked at.
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, trace);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &h);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
}

SmtpConnection::~SmtpConnection() = default;

SmtpAttempt SmtpConnection::perform(const QByteArray& from, const QList<QByteArray>& recipients,
                                    const QByteArray& data, qint64 timeoutMs)
{
    SmtpAttempt attempt;
    SmtpHandle& h = *m_handle;
    if (!h.curl) {
        attempt.code = CURLE_OUT_OF_MEMORY;
        attempt.error = QStringLiteral("libcurl não criou a conexão");
        return attempt;
    }
    curl_slist_free_all(h.recipients);
    h.recipients = nullptr;
    for (const QByteArray& recipient : recipients) {
        curl_slist* head = curl_slist_append(h.recipients, recipient.constData());
        if (!head) {
            attempt.code = CURLE_OUT_OF_MEMORY;
            attempt.error = QStringLiteral("sem memória para os destinatários");
            return attempt;
        }
        h.recipients = head;
    }
    h.from = from;
    h.data = data;
    h.offset = 0;
    h.lastLine.clear();
    h.errorText[0] = '\0';

    curl_easy_setopt(h.curl, CURLOPT_MAIL_FROM, h.from.constData());
    curl_easy_setopt(h.curl, CURLOPT_MAIL_RCPT, h.recipients);
    curl_easy_setopt(h.curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(data.size()));
    curl_easy_setopt(h.curl, CURLOPT_TIMEOUT_MS, long(std::max<qint64>(timeoutMs, 1)));

    attempt.code = curl_easy_perform(h.curl);
    curl_easy_getinfo(h.curl, CURLINFO_RESPONSE_CODE, &attempt.reply);
    attempt.textSent = h.offset >= h.data.size();
    attempt.error = QString::fromUtf8(h.errorText).trimmed();
    attempt.serverLine = QString::fromUtf8(h.lastLine);
    return attempt;
}

} // namespace sentinora
