#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace sentinora::test {

// Two test CAs and a server certificate for 127.0.0.1 and localhost signed by
// the first, made once per test program with the openssl command.
class TestCertificates
{
public:
    static const TestCertificates& shared();

    QString caFile() const { return path(QStringLiteral("ca.pem")); }
    // A CA that signed nothing the server shows.
    QString otherCaFile() const { return path(QStringLiteral("other-ca.pem")); }
    QString serverCertificate() const { return path(QStringLiteral("server.pem")); }
    QString serverKey() const { return path(QStringLiteral("server.key")); }

private:
    TestCertificates();
    QString path(const QString& name) const { return m_dir.filePath(name); }
    void openssl(const QStringList& arguments) const;

    QTemporaryDir m_dir;
};

// The maker's download server on a loopback port: a real https server
// (tests/fixtures/https_server.py) serving the files of its own folder under
// "/sistema/", stopped when this object goes.
class HttpsTestServer
{
public:
    HttpsTestServer();
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    // "https://127.0.0.1:<port>/sistema/"
    QString baseUrl() const;
    QString address(const QString& name) const { return baseUrl() + name; }
    QString caFile() const { return TestCertificates::shared().caFile(); }

    void put(const QString& name, const QByteArray& content);
    // "fail": status 500; "cut": half the file, then the connection drops;
    // "stall": the headers, then silence.
    void setMode(const QString& name, const QString& mode);
    // The download names asked for so far, in order.
    QStringList requested() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

// Test content of a served file: its name, then enough bytes that a transfer
// cut in half leaves something behind.
QByteArray servedContent(const QString& name);

} // namespace sentinora::test
