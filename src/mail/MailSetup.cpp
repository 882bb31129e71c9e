#include "MailSetup.h"

namespace sentinora {

MailMessage ConfiguraEmail(const MailSettings& settings, const QString& usuario)
{
    MailMessage message = ConfiguraEmail2(settings);
    message.fromName = usuario;
    return message;
}

MailMessage ConfiguraEmail2(const MailSettings& settings)
{
    MailMessage message;
    message.fromAddress = settings.from;
    message.replyTo = settings.support;
    message.highPriority = true;
    message.readReceipt = true;
    return message;
}

void stampMail(MailMessage& message, const QDateTime& now)
{
    message.date = now;
    message.messageId = MailMessage::newMessageId(message.fromAddress);
}

} // namespace sentinora
