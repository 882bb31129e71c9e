#include "SmtpSender.h"

#include "MailHeaders.h"
#include "MailMessage.h"

#include <cstring>
#include <curl/curl.h>
#include <memory>

namespace sentinora {
namespace {

constexpr long connectTimeoutSeconds = 30;
// A server that stops answering mid-dialogue fails the attempt after this long.
constexpr long stalledSeconds = 60;

struct Upload
{
    const QByteArray& data;
    qsizetype offset = 0;
};

size_t readBody(char* buffer, size_t size, size_t count, void* user)
{
    auto* upload = static_cast<Upload*>(user);
    const qsizetype left = upload->data.size() - upload->offset;
    const qsizetype n = std::min<qsizetype>(left, qsizetype(size * count));
    std::memcpy(buffer, upload->data.constData() + upload->offset, size_t(n));
    upload->offset += n;
    return size_t(n);
}

struct CurlDeleter
{
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void initialiseCurl()
{
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised)
        throw MailError(QStringLiteral("Não foi possível iniciar a biblioteca de rede (libcurl)"));
}

QByteArray angle(const QString& address)
{
    return '<' + headerText(address).trimmed().toUtf8() + '>';
}

} // namespace

SmtpSecurity smtpSecurity(const QString& setting)
{
    const QString value = setting.trimmed().toLower();
    if (value == u"exigir")
        return SmtpSecurity::Require;
    if (value == u"nunca")
        return SmtpSecurity::Never;
    return SmtpSecurity::Try;
}

SmtpSender::SmtpSender(MailSettings settings, QString caFile)
    : m_settings(std::move(settings)), m_caFile(std::move(caFile))
{
}

QByteArray SmtpSender::url() const
{
    QString host = m_settings.server.trimmed();
    if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']';
    return "smtp://" + host.toUtf8() + ':' + m_settings.port.trimmed().toLatin1();
}

void SmtpSender::send(const MailMessage& message)
{
    if (m_settings.server.trimmed().isEmpty())
        throw MailError(QStringLiteral("Servidor de e-mail não configurado ([Email] Servidor)"));
    bool portOk = false;
    const int port = m_settings.port.trimmed().toInt(&portOk);
    if (!portOk || port <= 0 || port > 65535)
        throw MailError(QStringLiteral("Porta de e-mail inválida: ") + m_settings.port);
    QList<QByteArray> recipients;
    for (const QString& address : message.recipients) {
        if (!headerText(address).trimmed().isEmpty())
            recipients.append(angle(address));
    }
    if (recipients.isEmpty())
        throw MailError(QStringLiteral("E-mail sem destinatário"));
    initialiseCurl();

    const QByteArray data = message.toBytes();
    QString error;
    for (int i = 0; i < attempts; ++i) {
        error = attempt(angle(message.fromAddress), recipients, data);
        if (error.isEmpty())
            return;
    }
    throw MailError(QStringLiteral("Falha ao enviar e-mail por %1:%2: %3")
                        .arg(m_settings.server.trimmed(), m_settings.port.trimmed(), error));
}

QString SmtpSender::attempt(const QByteArray& from, const QList<QByteArray>& recipients,
                            const QByteArray& data) const
{
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return QStringLiteral("libcurl não criou a conexão");
    CURL* h = curl.get();

    curl_slist* list = nullptr;
    for (const QByteArray& recipient : recipients) {
        curl_slist* head = curl_slist_append(list, recipient.constData());
        if (!head) {
            curl_slist_free_all(list);
            return QStringLiteral("sem memória para os destinatários");
        }
        list = head;
    }
    std::unique_ptr<curl_slist, CurlDeleter> rcpt(list);

    Upload upload{data};
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray address = url();
    const QByteArray user = m_settings.user.toUtf8();
    const QByteArray password = m_settings.password.toUtf8();
    const QByteArray caFile = m_caFile.toLocal8Bit();

    curl_easy_setopt(h, CURLOPT_URL, address.constData());
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt.get());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, readBody);
    curl_easy_setopt(h, CURLOPT_READDATA, &upload);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(data.size()));
    if (!m_settings.user.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
    }
    switch (smtpSecurity(m_settings.security)) {
    case SmtpSecurity::Try:
        curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
        break;
    case SmtpSecurity::Require:
        curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        break;
    case SmtpSecurity::Never:
        curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_NONE));
        break;
    }
    if (!caFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, connectTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, stalledSeconds);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode code = curl_easy_perform(h);
    if (code == CURLE_OK)
        return {};
    const QString detail = QString::fromUtf8(errorText).trimmed();
    return detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(code)) : detail;
}

} // namespace sentinora
