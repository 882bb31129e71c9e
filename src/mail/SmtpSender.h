#pragma once

#include "MailSender.h"
#include "SmtpConnection.h"
#include "config/Settings.h"

#include <memory>

namespace sentinora {

class Yield;

// Sends over SMTP with libcurl, as the [Email] settings say. One session
// serves mail after mail until close() (or a failure, after which the next
// mail connects again). Each dialogue runs on a worker thread; with a yield,
// the window breathes meanwhile. A mail is tried up to `attempts` times, but
// only while its failure may pass on another try and only before the server
// had its whole text (see judgeAttempt), all within the mail's time limit.
// The password goes to the server only: never into a URL, a log line or an
// error message.
class SmtpSender final : public MailSender
{
public:
    static constexpr int attempts = 3;

    explicit SmtpSender(MailSettings settings, SmtpLimits limits = {}, Yield* yield = nullptr);
    ~SmtpSender() override;

    void send(const MailMessage& message) override;
    void close() override;

private:
    void deliver(const QByteArray& from, const QList<QByteArray>& recipients, const QByteArray& data);
    QString withoutPassword(QString text) const;

    MailSettings m_settings;
    SmtpLimits m_limits;
    Yield* m_yield;
    std::unique_ptr<SmtpConnection> m_connection;
    bool m_busy = false; // a dialogue is under way (a nested send gets its own session)
};

} // namespace sentinora
