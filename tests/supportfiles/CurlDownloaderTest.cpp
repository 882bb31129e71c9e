/*
 * Exercises the downloader against the local https test server. A complete download replaces an
 * existing file. Each kind of failure leaves the destination exactly as it was, with nothing left
 * beside it. Plain http is refused, and only the server's own CA is accepted. Each test checks two
 * things: the folder listing, to catch any temporary file left next to the destination, and
 * `server.requested()`, to see which requests actually reached the server.
 */
#include "support/CurlDownloader.h"

#include "HttpsTestServer.h"
#include "helpers/QtPrinters.h"
#include "helpers/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;

namespace {

// Hidden entries are listed too, so a leftover temporary file whose name starts with a dot still
// shows up in the comparisons.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

TEST(CurlDownloader, WholeFileReplacesTheDestination)
{
    HttpsTestServer server;
    server.put(QStringLiteral("mysql.exe"), servedContent(QStringLiteral("mysql.exe")));
    QTemporaryDir dir;
    const QString destination = dir.filePath(QStringLiteral("mysql.exe"));
    // Writing an old copy first means the test proves the download overwrites the file, not merely
    // creates it.
    writeFile(destination, "old copy");

    CurlDownloader downloader(server.caFile());
    EXPECT_TRUE(downloader.downloadFile(server.address(QStringLiteral("mysql.exe")), destination))
        << downloader.lastError().toStdString();
    EXPECT_EQ(readFile(destination), servedContent(QStringLiteral("mysql.exe")));
    // Exactly one entry means no temporary or partial file was left beside the destination.
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("mysql.exe")});
}

// Whatever goes wrong, the destination stays as it was: missing, or the old
// copy, and no partial or temporary file is left beside it.
TEST(CurlDownloader, FailedTransferLeavesTheDestinationAsItWas)
{
    HttpsTestServer server;
    for (const QString& name :
         {QStringLiteral("fail.dll"), QStringLiteral("cut.dll"), QStringLiteral("stall.dll")}) {
        server.put(name, servedContent(name));
        // The mode is the name up to the first dot, so "cut.dll" gets mode "cut".
        server.setMode(name, name.section(u'.', 0, 0));
    }
    const struct
    {
        const char* what;
        QString address;
    } cases[] = {
        {"missing on the server", server.address(QStringLiteral("absent.dll"))},
        {"server error", server.address(QStringLiteral("fail.dll"))},
        {"connection dropped mid-way", server.address(QStringLiteral("cut.dll"))},
        {"server stalls after the headers", server.address(QStringLiteral("stall.dll"))},
        {"nobody listening", QStringLiteral("https://127.0.0.1:1/sistema/x.dll")},
        {"no address configured", QString()},
    };
    CurlDownloader downloader(server.caFile(), CurlDownloader::Limits{5, 1});
    for (const auto& c : cases) {
        // Each case runs once with no file and once with an old copy, so a failure must neither
        // create the file nor clobber it.
        for (const bool hadOldCopy : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (hadOldCopy ? ", old copy present" : ", no old copy"));
            QTemporaryDir dir;
            const QString destination = dir.filePath(QStringLiteral("libxml2.dll"));
            if (hadOldCopy)
                writeFile(destination, "old copy");

            EXPECT_FALSE(downloader.downloadFile(c.address, destination));
            EXPECT_FALSE(downloader.lastError().isEmpty());
            if (hadOldCopy) {
                EXPECT_EQ(readFile(destination), QByteArray("old copy"));
                EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("libxml2.dll")});
            } else {
                // With no old copy, a failure must leave the folder completely empty.
                EXPECT_EQ(entries(dir.path()), QStringList{});
            }
        }
    }
    // Each name appears twice because every case runs twice. The missing file is still logged,
    // because its request did reach the server. The port-1 and empty-address cases never reach
    // this server, so they add nothing.
    EXPECT_EQ(server.requested(), (QStringList{QStringLiteral("absent.dll"), QStringLiteral("absent.dll"),
                                               QStringLiteral("fail.dll"), QStringLiteral("fail.dll"),
                                               QStringLiteral("cut.dll"), QStringLiteral("cut.dll"),
                                               QStringLiteral("stall.dll"), QStringLiteral("stall.dll")}));
}

TEST(CurlDownloader, PlainHttpIsNotSpoken)
{
    HttpsTestServer server;
    server.put(QStringLiteral("zlib1.dll"), servedContent(QStringLiteral("zlib1.dll")));
    QString address = server.address(QStringLiteral("zlib1.dll"));
    // Only the scheme changes and the server keeps listening, so the failure must come from the
    // downloader refusing http, which the "not supported" text checks.
    address.replace(QStringLiteral("https://"), QStringLiteral("http://"));
    QTemporaryDir dir;
    CurlDownloader downloader(server.caFile());
    EXPECT_FALSE(downloader.downloadFile(address, dir.filePath(QStringLiteral("zlib1.dll"))));
    EXPECT_TRUE(downloader.lastError().contains(QStringLiteral("not supported")))
        << downloader.lastError().toStdString();
    EXPECT_EQ(entries(dir.path()), QStringList{});
}

TEST(CurlDownloader, CertificateFromAnUnknownCaIsRefused)
{
    HttpsTestServer server;
    server.put(QStringLiteral("Kestrano.exe"), servedContent(QStringLiteral("Kestrano.exe")));
    const struct
    {
        const char* what;
        QString caFile;
        bool accepted;
    } cases[] = {
        {"the server's CA", TestCertificates::shared().caFile(), true},
        {"another CA", TestCertificates::shared().otherCaFile(), false},
        {"the system's list", QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString destination = dir.filePath(QStringLiteral("Kestrano.exe"));
        // The CA is fixed when the downloader is built, so each case needs a fresh one.
        CurlDownloader downloader(c.caFile);
        EXPECT_EQ(downloader.downloadFile(server.address(QStringLiteral("Kestrano.exe")), destination),
                  c.accepted)
            << downloader.lastError().toStdString();
        // A refused certificate must leave no file at the destination.
        EXPECT_EQ(QFile::exists(destination), c.accepted);
        if (!c.accepted) {
            EXPECT_TRUE(downloader.lastError().contains(QStringLiteral("certificate"), Qt::CaseInsensitive))
                << downloader.lastError().toStdString();
        }
    }
    // A refused handshake never gets as far as asking for the file.
    EXPECT_EQ(server.requested(), QStringList{QStringLiteral("Kestrano.exe")});
}
