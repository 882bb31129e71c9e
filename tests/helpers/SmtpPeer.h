#pragma once

#include "config/Settings.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace sentinora::test {

// A message the loopback SMTP server accepted, with its envelope and the
// headers and body as Python's mail parser decoded them.
struct DeliveredMail
{
    QString mailFrom;
    QStringList rcptTos;
    QString login;    // empty when the client did not log in
    bool tls = false; // the session was under STARTTLS
    QByteArray raw;   // the bytes as received
    QJsonObject record;

    // Decoded values of a header (name in any case), in order.
    QStringList header(const QString& name) const;
    // The one value of a header; empty when absent.
    QString first(const QString& name) const { return header(name).value(0); }
    // The bare addresses of an address header (from, to, reply-to, ...).
    QStringList addresses(const QString& name) const;
    QString fromName() const;
    // Decoded body with "\n" line breaks.
    QString body() const;
    QStringList bodyLines() const;
    QStringList defects() const;
};

struct SmtpPeerOptions
{
    QString user;                 // the only login accepted; empty: any login
    QString password;             // the password of `user`
    QStringList refuseRecipients; // RCPT TO answered with 550
    QStringList refuseSubjects;   // DATA answered with 554 when the subject contains one
    bool starttls = false;        // offer STARTTLS with a self-signed certificate
    bool implicitTls = false;     // TLS from the first byte, as on port 465
    // "close-after-data", "silent-after-data" or "never-greet" (see smtp_peer.py).
    QString mode;
};

// tests/helpers/smtp_peer.py on a free loopback port, for one test; stopped
// and its folder removed when the test ends.
class SmtpPeer
{
public:
    explicit SmtpPeer(SmtpPeerOptions options = {});
    ~SmtpPeer();
    SmtpPeer(const SmtpPeer&) = delete;
    SmtpPeer& operator=(const SmtpPeer&) = delete;

    quint16 port() const { return m_port; }
    // The certificate the peer presents (STARTTLS or implicit TLS).
    QString certificate() const;
    // [Email] settings that reach this peer: plain text allowed ("tentar"),
    // made-up mailboxes of the maker.
    MailSettings mailSettings() const;

    QList<DeliveredMail> delivered() const;
    // What the peer recorded besides messages:
    // {"event": "session" | "auth" | "refused_rcpt" | "refused_data", ...}.
    QList<QJsonObject> events() const;
    QList<QJsonObject> events(const QString& kind) const;
    // The connections clients opened so far.
    qsizetype sessions() const { return events(QStringLiteral("session")).size(); }

    static QString scriptPath();

private:
    SmtpPeerOptions m_options;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace sentinora::test
