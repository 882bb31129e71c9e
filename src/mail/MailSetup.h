#pragma once

#include "MailMessage.h"
#include "config/Settings.h"

namespace sentinora {

// The outgoing mail settings that every mail of the agent carries, applied to
// an empty message (no recipients, subject or body): From the no-reply
// mailbox with the sender's name `usuario`, Reply-To the support mailbox
// without a name, high priority, a read receipt asked for, plain text.
MailMessage ConfiguraEmail(const MailSettings& settings, const QString& usuario);

// The same without a From display name; the alert mails set their own.
MailMessage ConfiguraEmail2(const MailSettings& settings);

// Date and a fresh Message-ID for a mail about to go out.
void stampMail(MailMessage& message, const QDateTime& now);

} // namespace sentinora
