#pragma once

#include <QString>
#include <QStringList>

namespace sentinora {

class IniFile;
class SettingsCheck;

struct ConnectionSettings
{
    QString server = QStringLiteral("localhost");
    int port = 3306;
    QString socket; // unix socket; empty: the client's default for "localhost"
    QString user = QStringLiteral("root");
    QString password;
    QStringList fallbackPasswords; // tried in order after the stored password
    QString database = QStringLiteral("varejola");
    // A session idle longer than this is checked before its next statement
    // and connected again when the server dropped it (not a settings key).
    int idleCheckMs = 5000;
};

struct MailSettings
{
    QString server;
    QString port = QStringLiteral("587");
    QString user;
    QString password;
    QString from;                                // From address
    QString support;                             // support mailbox
    QString copy;                                // second fixed recipient of the alerts
    QString security = QStringLiteral("tentar"); // "tentar", "exigir", "nunca" or "ssl"
    QString caFile;                              // extra CA bundle; empty: the system's list
};

struct DownloadSettings
{
    QString baseUrl; // ends in "/sistema/"
    QString caFile;  // extra CA bundle; empty: the system's list
};

// The agent's settings beyond the two backup numbers of the window (those are
// read and written by BackupSchedule). Sections and keys:
//   [Conexao]  Servidor Porta Socket Usuario Senha SenhasAlternativas Banco
//   [Email]    Servidor Porta Usuario Senha Remetente Suporte Copia Seguranca CA
//   [Download] Endereco CA
//   [Sistema]  Raiz Desligar
struct Settings
{
    ConnectionSettings connection;
    MailSettings mail;
    DownloadSettings download;
    QString root; // stands for drive C:
    QString shutdownCommand = QStringLiteral("systemctl poweroff");

    static Settings read(const IniFile& ini);
    // The keys read() reads, with what it makes of a value it cannot use.
    static void describe(SettingsCheck& check);
    // Why `root` cannot be used (empty, or not an absolute path, which would
    // put the backups under the filesystem's root or the current folder);
    // empty when it can.
    QString rootProblem() const;
};

} // namespace sentinora
