#pragma once

#include "MailSender.h"
#include "config/Settings.h"

#include <QByteArray>
#include <QStringList>

namespace sentinora {

// How the login is protected ([Email] Seguranca).
enum class SmtpSecurity {
    Try,     // "tentar": STARTTLS whenever the server offers it, plain text otherwise
    Require, // "exigir": STARTTLS or nothing; never a login in plain text
    Never,   // "nunca": plain text only
};

// The setting's value; anything unknown reads as the default, "tentar".
SmtpSecurity smtpSecurity(const QString& setting);

// Sends over SMTP with libcurl, one connection per mail, as the [Email]
// settings say. Each mail is tried up to `attempts` times before it fails.
// The password goes to the server only: never into a URL, a log line or an
// error message.
class SmtpSender final : public MailSender
{
public:
    static constexpr int attempts = 3;

    // `caFile`: certificates that verify the server instead of the system's
    // list (empty: the system's list).
    explicit SmtpSender(MailSettings settings, QString caFile = {});

    void send(const MailMessage& message) override;

private:
    // One SMTP dialogue; returns an empty text on success, else the error.
    QString attempt(const QByteArray& from, const QList<QByteArray>& recipients,
                    const QByteArray& data) const;
    QByteArray url() const;

    MailSettings m_settings;
    QString m_caFile;
};

} // namespace sentinora
