/*
 * Builds the fixtures for the https tests. `TestCertificates` runs the openssl command inside a
 * temporary folder to make two CAs and a server certificate signed by the first; it does this once
 * per program, on the first call to `shared()`. `HttpsTestServer` starts a Python script with that
 * certificate, handing it a "files" folder and a request log. It learns the port from the script's
 * first output line and later reads the log back. `put` and `setMode` only write files into the
 * served folder. Any failure throws `Error`, so a broken fixture stops the test at once.
 */
#include "HttpsTestServer.h"

#include "core/Errors.h"
#include "helpers/TestServer.h"

#include <QDir>
#include <QFile>

namespace sentinora::test {
namespace {

// A failed open or a short write throws, so a test never runs against content that was only half
// written.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        throw Error(QStringLiteral("cannot write ") + path);
}

} // namespace

const TestCertificates& TestCertificates::shared()
{
    // A function-local static is built on the first call only. It lives until the program exits,
    // and only then does its temporary folder go.
    static const TestCertificates certificates;
    return certificates;
}

TestCertificates::TestCertificates()
{
    if (!m_dir.isValid())
        throw Error(QStringLiteral("cannot create a folder for the test certificates"));
    // These make P-256 EC keys; -nodes leaves each key unencrypted, so the server can load its key
    // without a passphrase.
    const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    for (const QString& ca : {QStringLiteral("ca"), QStringLiteral("other-ca")}) {
        openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey +
                QStringList{QStringLiteral("-keyout"), ca + QStringLiteral(".key"), QStringLiteral("-out"),
                            ca + QStringLiteral(".pem"), QStringLiteral("-days"), QStringLiteral("2"),
                            QStringLiteral("-subj"), QStringLiteral("/CN=Sentinora test ") + ca});
    }
    // This makes the server's key and signing request; the request is signed by the first CA
    // below.
    openssl(QStringList{QStringLiteral("req")} + ecKey +
            QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                        QStringLiteral("server.csr"), QStringLiteral("-subj"),
                        QStringLiteral("/CN=localhost")});
    writeFile(path(QStringLiteral("server.ext")), "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                                  "basicConstraints=CA:FALSE\n"
                                                  "extendedKeyUsage=serverAuth\n");
    // -CAcreateserial also writes a serial file into the same folder.
    openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
             QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
             QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
             QStringLiteral("-out"), QStringLiteral("server.pem"), QStringLiteral("-days"),
             QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("server.ext")});
}

// Relative names resolve inside the certificate folder because it is the working directory. A
// timeout, a crash or a nonzero exit all throw, carrying openssl's stderr.
void TestCertificates::openssl(const QStringList& arguments) const
{
    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        throw Error(QStringLiteral("openssl ") + arguments.join(u' ') + QStringLiteral(" failed: ") +
                    QString::fromLocal8Bit(process.readAllStandardError()));
}

HttpsTestServer::HttpsTestServer()
{
    const TestCertificates& certificates = TestCertificates::shared();
    // The served folder must exist before the script is handed its path.
    QDir().mkpath(m_dir.filePath(QStringLiteral("files")));
    // Debian's interpreter: the one on the PATH may be another.
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    {fixturePath(QStringLiteral("https_server.py")), m_dir.filePath(QStringLiteral("files")),
                     certificates.serverCertificate(), certificates.serverKey(),
                     m_dir.filePath(QStringLiteral("requests.log"))});
    if (!m_process.waitForStarted(10000))
        throw Error(QStringLiteral("cannot start the https test server: ") + m_process.errorString());
    // This waits until a whole line is available, or until no output arrives for 10 s.
    while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) {
    }
    // `toInt` gives 0 for an empty or non-numeric line, which the check below turns into an error.
    m_port = m_process.readLine().trimmed().toInt();
    if (m_port <= 0)
        throw Error(QStringLiteral("the https test server did not start: ") +
                    QString::fromLocal8Bit(m_process.readAllStandardError()));
}

HttpsTestServer::~HttpsTestServer()
{
    m_process.kill();
    m_process.waitForFinished(10000);
}

QString HttpsTestServer::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1/sistema/").arg(m_port);
}

void HttpsTestServer::put(const QString& name, const QByteArray& content)
{
    writeFile(m_dir.filePath(QStringLiteral("files/") + name), content);
}

void HttpsTestServer::setMode(const QString& name, const QString& mode)
{
    // The mode is an empty marker file named "<name>.<mode>", for example "cut.dll.cut".
    writeFile(m_dir.filePath(QStringLiteral("files/") + name + u'.' + mode), {});
}

QStringList HttpsTestServer::requested() const
{
    QFile log(m_dir.filePath(QStringLiteral("requests.log")));
    // If the log cannot be opened, this returns an empty list.
    if (!log.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList names;
    const QString prefix = QStringLiteral("/sistema/");
    for (const QString& line : QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts))
        names.append(line.startsWith(prefix) ? line.mid(prefix.size()) : line);
    return names;
}

QByteArray servedContent(const QString& name)
{
    // The file is "servidor: <name>", a newline, then 204800 'x' bytes, so a transfer cut in half
    // still leaves over 100 kB.
    return "servidor: " + name.toUtf8() + '\n' + QByteArray(200 * 1024, 'x');
}

} // namespace sentinora::test
