#pragma once

#include "SmtpAttempt.h"
#include "config/Settings.h"

#include <QByteArray>
#include <QList>
#include <memory>

namespace sentinora {

// How the login is protected ([Email] Seguranca).
enum class SmtpSecurity {
    Try,      // "tentar": STARTTLS whenever the server offers it, plain text otherwise
    Require,  // "exigir": STARTTLS or nothing; never a login in plain text
    Never,    // "nunca": plain text only
    Implicit, // "ssl": TLS from the first byte (smtps), as on port 465
};

// The setting's value; anything unknown reads as the default, "tentar".
SmtpSecurity smtpSecurity(const QString& setting);

// How long the dialogue may wait.
struct SmtpLimits
{
    long connectSeconds = 30;
    // Each answer of the server, and any stretch of the text without progress.
    long responseSeconds = 60;
    // One mail, all its attempts together.
    long mailSeconds = 300;
};

struct SmtpHandle; // libcurl's handle and what its callbacks see

// One libcurl handle that talks to the [Email] server. It keeps its
// connection open from one mail to the next (the next mail starts with a new
// MAIL FROM); libcurl drops it after a failed dialogue, and the next mail
// connects again. Not for two threads at once; any one thread may use it.
class SmtpConnection
{
public:
    SmtpConnection(const MailSettings& settings, const SmtpLimits& limits);
    ~SmtpConnection(); // says QUIT when the connection is still open
    SmtpConnection(const SmtpConnection&) = delete;
    SmtpConnection& operator=(const SmtpConnection&) = delete;

    // One dialogue: the envelope and the text, within `timeoutMs` overall.
    SmtpAttempt perform(const QByteArray& from, const QList<QByteArray>& recipients, const QByteArray& data,
                        qint64 timeoutMs);

    // "smtp://host:port", or "smtps://" for TLS from the first byte (port
    // 465 or Seguranca=ssl).
    static QByteArray url(const MailSettings& settings);

private:
    std::unique_ptr<SmtpHandle> m_handle;
};

} // namespace sentinora
