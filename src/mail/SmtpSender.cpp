#include "SmtpSender.h"

#include "MailHeaders.h"
#include "MailMessage.h"
#include "core/OffThread.h"

#include <QDeadlineTimer>
#include <QScopeGuard>
#include <curl/curl.h>

namespace sentinora {
namespace {

void initialiseCurl()
{
    // On the window's thread, before any worker uses libcurl.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised)
        throw MailError(QStringLiteral("Não foi possível iniciar a biblioteca de rede (libcurl)"),
                        MailFailure::Setup);
}

QByteArray angle(const QString& address)
{
    return '<' + headerText(address).trimmed().toUtf8() + '>';
}

} // namespace

SmtpSender::SmtpSender(MailSettings settings, SmtpLimits limits, Yield* yield)
    : m_settings(std::move(settings)), m_limits(limits), m_yield(yield)
{
}

SmtpSender::~SmtpSender() = default;

void SmtpSender::send(const MailMessage& message)
{
    if (m_settings.server.trimmed().isEmpty())
        throw MailError(QStringLiteral("Servidor de e-mail não configurado ([Email] Servidor)"),
                        MailFailure::Setup);
    bool portOk = false;
    const int port = m_settings.port.trimmed().toInt(&portOk);
    if (!portOk || port <= 0 || port > 65535)
        throw MailError(QStringLiteral("Porta de e-mail inválida: ") + m_settings.port, MailFailure::Setup);
    QList<QByteArray> recipients;
    for (const QString& address : message.recipients) {
        if (!headerText(address).trimmed().isEmpty())
            recipients.append(angle(address));
    }
    if (recipients.isEmpty())
        throw MailError(QStringLiteral("E-mail sem destinatário"));
    initialiseCurl();

    if (m_busy) {
        // Sent from a job nested in a breath of this sender's own dialogue:
        // the handle is busy on the worker, so this mail gets a session of
        // its own.
        SmtpSender nested(m_settings, m_limits, m_yield);
        const auto closeNested = qScopeGuard([&nested] { nested.close(); });
        nested.deliver(angle(message.fromAddress), recipients, message.toBytes());
        return;
    }
    m_busy = true;
    const auto idle = qScopeGuard([this] { m_busy = false; });
    deliver(angle(message.fromAddress), recipients, message.toBytes());
}

void SmtpSender::deliver(const QByteArray& from, const QList<QByteArray>& recipients, const QByteArray& data)
{
    const QDeadlineTimer deadline(qint64(m_limits.mailSeconds) * 1000);
    SmtpVerdict verdict{false, MailFailure::Server};
    QString reason = QStringLiteral("tempo esgotado");
    for (int i = 0; i < attempts && !deadline.hasExpired(); ++i) {
        if (!m_connection)
            m_connection = std::make_unique<SmtpConnection>(m_settings, m_limits);
        SmtpAttempt attempt;
        runOffThread(m_yield, [&] {
            attempt = m_connection->perform(from, recipients, data, deadline.remainingTime());
        });
        if (attempt.ok())
            return;
        verdict = judgeAttempt(attempt);
        reason = describeAttempt(attempt);
        if (!verdict.retry)
            break;
    }
    throw MailError(withoutPassword(QStringLiteral("Falha ao enviar e-mail por %1:%2: %3")
                                        .arg(m_settings.server.trimmed(), m_settings.port.trimmed(), reason)),
                    verdict.failure);
}

void SmtpSender::close()
{
    if (!m_connection || m_busy)
        return;
    // QUIT waits for the server's answer: a silent server must not hold the
    // window for that long either.
    std::unique_ptr<SmtpConnection> connection = std::move(m_connection);
    runOffThread(m_yield, [&connection] { connection.reset(); });
}

QString SmtpSender::withoutPassword(QString text) const
{
    if (!m_settings.password.isEmpty())
        text.replace(m_settings.password, QStringLiteral("********"));
    return text;
}

} // namespace sentinora
