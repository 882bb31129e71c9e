/*
 * Runs the Python SMTP peer script as a child process in its own temporary folder and reads back
 * what it stored there. The constructor turns the options into command-line switches, waits for a
 * "ready <port>" line on the peer's output and keeps the port. The destructor stops the peer by
 * closing its input. Each accepted message is read from the folder as a .json record with a
 * matching .eml file, and other happenings as lines of events.jsonl. DeliveredMail pulls headers,
 * addresses and body out of the JSON record.
 */
#include "SmtpPeer.h"

#include "core/Errors.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <algorithm>
#include <cstdlib>

namespace sentinora::test {
namespace {

QString temporaryTemplate()
{
    // An empty SENTINORA_TEST_TMP counts as unset, so the system temporary folder is used.
    const char* base = std::getenv("SENTINORA_TEST_TMP");
    const QString folder = base && *base ? QString::fromLocal8Bit(base) : QDir::tempPath();
    // QTemporaryDir replaces the trailing XXXXXX with random characters, so each peer gets a
    // folder of its own.
    return folder + QStringLiteral("/smtp-peer-XXXXXX");
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // Throws rather than returning empty, so a .json record without its .eml makes delivered()
    // fail loudly.
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("cannot read ") + path);
    return file.readAll();
}

QStringList strings(const QJsonValue& value)
{
    QStringList list;
    // An item that is not a string becomes an empty string; a missing value gives an empty list.
    for (const QJsonValue& item : value.toArray())
        list.append(item.toString());
    return list;
}

} // namespace

QStringList DeliveredMail::header(const QString& name) const
{
    // Lookups use the lower-cased name, so "Subject" and "subject" find the same list.
    return strings(record.value(QStringLiteral("headers")).toObject().value(name.toLower()));
}

QStringList DeliveredMail::addresses(const QString& name) const
{
    QStringList list;
    for (const QJsonValue& a :
         record.value(QStringLiteral("addresses")).toObject().value(name.toLower()).toArray())
        list.append(a.toObject().value(QStringLiteral("address")).toString());
    return list;
}

QString DeliveredMail::fromName() const
{
    const QJsonArray from =
        record.value(QStringLiteral("addresses")).toObject().value(QStringLiteral("from")).toArray();
    // Only the first "from" entry counts; an empty or absent list gives an empty name.
    return from.isEmpty() ? QString() : from.first().toObject().value(QStringLiteral("name")).toString();
}

QString DeliveredMail::body() const
{
    QString text = record.value(QStringLiteral("body")).toString();
    // Turning CRLF into LF lets tests compare against literals written with "\n".
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QStringList DeliveredMail::bodyLines() const
{
    QString text = body();
    // Drops one final newline, so "a\nb\n" gives ["a", "b"] with no trailing empty line; an empty
    // body still gives [""].
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.split(u'\n');
}

QStringList DeliveredMail::defects() const
{
    return strings(record.value(QStringLiteral("defects")));
}

SmtpPeer::SmtpPeer(SmtpPeerOptions options) : m_options(std::move(options)), m_dir(temporaryTemplate())
{
    if (!m_dir.isValid())
        throw Error(QStringLiteral("cannot create a folder for the SMTP peer: ") + m_dir.errorString());
    QStringList arguments{scriptPath(), QStringLiteral("--dir"), m_dir.path(),
                          QStringLiteral("--exit-on-stdin-eof")};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Credentials are passed only when a user is set, and the password goes through the
    // environment rather than the command line.
    if (!m_options.user.isEmpty()) {
        arguments << QStringLiteral("--user") << m_options.user;
        environment.insert(QStringLiteral("SMTP_PEER_PASSWORD"), m_options.password);
    }
    for (const QString& address : m_options.refuseRecipients)
        arguments << QStringLiteral("--refuse-rcpt") << address;
    for (const QString& subject : m_options.refuseSubjects)
        arguments << QStringLiteral("--refuse-subject") << subject;
    if (m_options.starttls)
        arguments << QStringLiteral("--starttls");
    if (m_options.implicitTls)
        arguments << QStringLiteral("--implicit-tls");
    if (!m_options.mode.isEmpty())
        arguments << QStringLiteral("--mode") << m_options.mode;
    m_process.setProcessEnvironment(environment);
    // A failed start shows up below as no ready line before the deadline.
    m_process.start(QStringLiteral("/usr/bin/python3"), arguments);

    // One 20-second budget covers every wait for the ready line, however many reads it takes.
    QDeadlineTimer deadline(20000);
    QByteArray line;
    // Any lines before the ready line are read and discarded.
    while (!line.startsWith("ready ")) {
        // Waits only when no complete line is buffered; an expired deadline or a peer that exits
        // gets killed, and the error carries its standard error.
        if (!m_process.canReadLine() && !m_process.waitForReadyRead(int(deadline.remainingTime()))) {
            m_process.kill();
            m_process.waitForFinished(2000);
            throw Error(QStringLiteral("the SMTP peer did not start: ") +
                        QString::fromLocal8Bit(m_process.readAllStandardError()));
        }
        if (m_process.canReadLine())
            line = m_process.readLine().trimmed();
    }
    // The port follows the six-character "ready " prefix, e.g. "ready 40123" gives 40123; text
    // that is not a number gives 0.
    m_port = quint16(line.mid(6).toUInt());
}

SmtpPeer::~SmtpPeer()
{
    // Closing its input stops the peer; signals are the fallback.
    m_process.closeWriteChannel();
    // Allows 5 s for a clean exit, then 3 s after terminate(), then kills and waits 2 s more.
    if (!m_process.waitForFinished(5000)) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
}

QString SmtpPeer::scriptPath()
{
    // SENTINORA_FIXTURES_DIR is fixed at build time; the script sits in the helpers folder beside
    // it, and cleanPath folds away the "..".
    return QDir::cleanPath(QStringLiteral(SENTINORA_FIXTURES_DIR "/../helpers/smtp_peer.py"));
}

QString SmtpPeer::certificate() const
{
    // Only the path is built; whether the file exists is not checked.
    return m_dir.filePath(QStringLiteral("peer-cert.pem"));
}

MailSettings SmtpPeer::mailSettings() const
{
    MailSettings s;
    s.server = QStringLiteral("127.0.0.1");
    s.port = QString::number(m_port);
    // With no user set the peer takes any login, so fixed placeholder credentials are enough.
    s.user = m_options.user.isEmpty() ? QStringLiteral("naoresponda@fabricante.test") : m_options.user;
    s.password = m_options.user.isEmpty() ? QStringLiteral("senha-do-teste") : m_options.password;
    s.from = QStringLiteral("naoresponda@fabricante.test");
    s.support = QStringLiteral("suporte@fabricante.test");
    s.copy = QStringLiteral("monitor@fabricante.test");
    s.security = QStringLiteral("tentar");
    return s;
}

QList<DeliveredMail> SmtpPeer::delivered() const
{
    // Sorted by file name, so the list follows the names the peer gives its records.
    QStringList records = QDir(m_dir.path()).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    QList<DeliveredMail> mails;
    for (const QString& name : records) {
        // chopped(5) strips ".json", so the same stem finds the .eml beside the record.
        const QString stem = m_dir.filePath(name.chopped(5));
        DeliveredMail mail;
        mail.record = QJsonDocument::fromJson(readFile(stem + QStringLiteral(".json"))).object();
        mail.raw = readFile(stem + QStringLiteral(".eml"));
        // The envelope fields are copied out of the record so that tests can read them without
        // JSON lookups.
        mail.mailFrom = mail.record.value(QStringLiteral("mail_from")).toString();
        mail.rcptTos = strings(mail.record.value(QStringLiteral("rcpt_tos")));
        mail.login = mail.record.value(QStringLiteral("login")).toString();
        mail.tls = mail.record.value(QStringLiteral("tls")).toBool();
        mails.append(mail);
    }
    return mails;
}

QList<QJsonObject> SmtpPeer::events() const
{
    QFile file(m_dir.filePath(QStringLiteral("events.jsonl")));
    QList<QJsonObject> list;
    // No events file yet means no events, not an error.
    if (!file.open(QIODevice::ReadOnly))
        return list;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            list.append(QJsonDocument::fromJson(line).object());
    }
    return list;
}

QList<QJsonObject> SmtpPeer::events(const QString& kind) const
{
    QList<QJsonObject> list = events();
    // Keeps file order; an event without an "event" field matches only an empty kind.
    list.removeIf([&](const QJsonObject& e) { return e.value(QStringLiteral("event")).toString() != kind; });
    return list;
}

} // namespace sentinora::test
