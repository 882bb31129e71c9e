#pragma once

#include "backup/BackupAlerts.h"
#include "backup/BackupState.h"
#include "db/Connection.h"
#include "helpers/Fakes.h"
#include "helpers/SmtpPeer.h"
#include "helpers/TestServer.h"
#include "mail/PlainAlertMemo.h"
#include "mail/SmtpSender.h"

#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>

namespace sentinora::test {

class RecordingAlerts final : public BackupAlerts
{
public:
    void EspacoEmDisco() override { calls.append(QStringLiteral("EspacoEmDisco")); }
    void EnviaEmailFaltaArquivo() override { calls.append(QStringLiteral("EnviaEmailFaltaArquivo")); }
    QStringList calls;
};

// A folder of the test's own under SENTINORA_TEST_TMP.
QString testTempTemplate();

// Databases of the test's own and an account that sees only them (and
// information_schema), so a pass over "every database of the server" meets
// no other test's. The account's password holds the characters an option
// file must quote.
class BackupServer
{
public:
    BackupServer();
    ~BackupServer();

    // Creates prefix_suffix, empty or with the shop schema; returns its name.
    QString create(const QString& suffix, ScratchDatabase::Schema schema = ScratchDatabase::Schema::Empty);
    // The account's login on a database.
    ConnectionSettings login(const QString& database) const;
    // A connection of the account on a database: objects it creates are its own.
    Connection& as(const QString& database);
    Connection& root() { return m_root; }
    const QString& user() const { return m_user.name(); }

    const QString password = QStringLiteral("s#e\"n\\h a'x;");

private:
    QString m_prefix;
    TestUser m_user;
    Connection m_root;
    QStringList m_created;
    std::map<QString, std::unique_ptr<Connection>> m_connections;
};

// The backup side of the agent around a main connection: the job services
// with fakes, a folder standing for drive C:, the process-lifetime state.
struct BackupRig
{
    explicit BackupRig(const ConnectionSettings& mainLogin);

    JobContext& ctx() { return services.context; }
    QString root() const { return dir.path(); }
    // Where the scripts go with the default backup root.
    QString scriptFolder() const { return dir.path() + QStringLiteral("/bkp/bkp/"); }
    QString scriptOf(const QString& database, const QDateTime& stamp) const;

    QTemporaryDir dir{testTempTemplate()};
    Connection main;
    TestServices services;
    BackupState state{services.log};
    RecordingProgress pb;
    RecordingAlerts alerts;
};

// A loopback SMTP peer for a rig's alert mails: the rig's [Email] settings
// reach it, and the alarm jobs mail through `sender` and `memo`.
struct AlertMailbox
{
    explicit AlertMailbox(BackupRig& rig) { rig.services.settings.mail = peer.mailSettings(); }

    SmtpPeer peer;
    SmtpSender sender{peer.mailSettings()};
    PlainAlertMemo memo;
};

// Restores a script into `database` with the mariadb client; returns the
// client's error output, empty when it succeeded.
QString restoreScript(const QString& script, const ConnectionSettings& login);

// What a database holds, as comparable lines: for each table its row count
// and checksum, for each view its rows, and the definitions of its routines
// and triggers. Nothing in it names the database.
QStringList databaseContent(Connection& server, const QString& database);

// The bytes of the one file in a 7-Zip archive.
QByteArray sevenZipContent(const QString& archive);

void setModified(const QString& path, const QDateTime& when);
void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);
// The names of the entries of a folder, sorted.
QStringList entries(const QString& folder);

// A shop with everything a script must carry: accented text, NULLs, binary
// data, a view, a trigger, a function and a procedure, in the shop schema
// of `database`.
void fillShop(BackupServer& server, const QString& database);

} // namespace sentinora::test
