#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace sentinora {

// One outgoing mail: what the mail component of the window held for a send.
// Texts are as they come from the settings and the queue; toBytes() makes
// them safe for the headers.
struct MailMessage
{
    QString fromAddress;
    QString fromName;
    QStringList recipients; // the addressees, each also an envelope recipient
    QString replyTo;
    QString subject;
    QString body; // plain text
    bool highPriority = false;
    bool readReceipt = false; // Disposition-Notification-To naming the From address
    QDateTime date;
    QString messageId; // without the angle brackets

    // The message as it goes over SMTP: headers, a blank line and the body
    // (7bit when it can, quoted-printable UTF-8 otherwise), CR LF lines.
    QByteArray toBytes() const;

    // A fresh, unique Message-ID in the domain of the From address.
    static QString newMessageId(const QString& fromAddress);
};

} // namespace sentinora
