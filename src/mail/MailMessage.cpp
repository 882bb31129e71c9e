/*
 * Turns a MailMessage into the bytes sent over SMTP, and makes Message-IDs. toBytes writes headers
 * in a fixed order, adding the optional ones only when their fields are set. The body is sent as
 * 7bit or quoted-printable, as isSevenBit decides.
 */
#include "MailMessage.h"

#include "MailHeaders.h"

#include <QUuid>

namespace sentinora {

QByteArray MailMessage::toBytes() const
{
    QList<QByteArray> to;
    for (const QString& address : recipients)
        to.append(mailbox({}, address));
    const QByteArray from = mailbox(fromName, fromAddress);

    QList<QByteArray> headers;
    headers.append(foldedHeader("Date", headerDate(date)));
    headers.append(foldedHeader("From", from));
    headers.append(foldedHeader("To", to.join(", ")));
    // Reply-To appears only when something remains after cleaning.
    if (!headerText(replyTo).trimmed().isEmpty())
        headers.append(foldedHeader("Reply-To", mailbox({}, replyTo)));
    // The subject is cleaned before encoding, so a line break in it cannot start a new header.
    headers.append(foldedHeader("Subject", encodeHeaderText(headerText(subject))));
    if (!messageId.isEmpty())
        headers.append(foldedHeader("Message-ID", '<' + headerText(messageId).toUtf8() + '>'));
    if (readReceipt)
        headers.append(foldedHeader("Disposition-Notification-To", mailbox({}, fromAddress)));
    if (highPriority) {
        headers.append("X-Priority: 1");
        headers.append("Importance: High");
    }
    headers.append("MIME-Version: 1.0");
    headers.append("Content-Type: text/plain; charset=UTF-8");

    const QByteArray text = bodyLines(body);
    const bool plain = isSevenBit(text);
    headers.append(plain ? QByteArray("Content-Transfer-Encoding: 7bit")
                         : QByteArray("Content-Transfer-Encoding: quoted-printable"));
    return headers.join("\r\n") + "\r\n\r\n" + (plain ? text : quotedPrintable(text));
}

QString MailMessage::newMessageId(const QString& fromAddress)
{
    const QString address = headerText(fromAddress).trimmed();
    const qsizetype at = address.lastIndexOf(u'@');
    // The domain is what follows the last "@", with any ">" removed; with no "@" or nothing after
    // it, "localhost" is used.
    QString domain = at >= 0 ? address.mid(at + 1).remove(u'>') : QString();
    if (domain.isEmpty())
        domain = QStringLiteral("localhost");
    return QUuid::createUuid().toString(QUuid::WithoutBraces) + u'@' + domain;
}

} // namespace sentinora
