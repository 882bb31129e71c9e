/*
 * Reads the connection, mail, download and system sections of the settings file into one value,
 * passing each member's default as the fallback for its key. It also tells SettingsCheck which
 * keys these are and how Porta and Seguranca are judged. rootProblem() vets the root read here
 * before it is used to build paths.
 */
#include "Settings.h"

#include "IniFile.h"
#include "Paths.h"
#include "SettingsCheck.h"

#include <QDir>

namespace sentinora {
namespace {

// Takes char16_t literals so the many keys below stay short; they become QStrings only here.
QString text(const IniFile& ini, const char16_t* section, const char16_t* key, const QString& fallback)
{
    return ini.value(QString::fromUtf16(section), QString::fromUtf16(key), fallback);
}

} // namespace

Settings Settings::read(const IniFile& ini)
{
    Settings s;
    ConnectionSettings& c = s.connection;
    c.server = text(ini, u"Conexao", u"Servidor", c.server);
    c.port = ini.intValue(QStringLiteral("Conexao"), QStringLiteral("Porta"), c.port);
    c.socket = text(ini, u"Conexao", u"Socket", c.socket);
    c.user = text(ini, u"Conexao", u"Usuario", c.user);
    c.password = text(ini, u"Conexao", u"Senha", c.password);
    // An absent key gives an empty list; "a;;b" gives a and b, because empty entries are skipped.
    c.fallbackPasswords = text(ini, u"Conexao", u"SenhasAlternativas", {}).split(u';', Qt::SkipEmptyParts);
    c.database = text(ini, u"Conexao", u"Banco", c.database);

    MailSettings& m = s.mail;
    m.server = text(ini, u"Email", u"Servidor", m.server);
    m.port = text(ini, u"Email", u"Porta", m.port);
    m.user = text(ini, u"Email", u"Usuario", m.user);
    m.password = text(ini, u"Email", u"Senha", m.password);
    m.from = text(ini, u"Email", u"Remetente", m.from);
    m.support = text(ini, u"Email", u"Suporte", m.support);
    m.copy = text(ini, u"Email", u"Copia", m.copy);
    // Lower-cased so that "SSL" and "ssl" are one setting, matching the case-insensitive choice
    // declared in describe().
    m.security = text(ini, u"Email", u"Seguranca", m.security).toLower();
    m.caFile = text(ini, u"Email", u"CA", {});

    s.download.baseUrl = text(ini, u"Download", u"Endereco", {});
    s.download.caFile = text(ini, u"Download", u"CA", {});

    // The default root is Paths::defaultRoot(); callers must check rootProblem() before building
    // paths from it.
    s.root = text(ini, u"Sistema", u"Raiz", Paths::defaultRoot());
    s.shutdownCommand = text(ini, u"Sistema", u"Desligar", s.shutdownCommand);
    return s;
}

void Settings::describe(SettingsCheck& check)
{
    // A default-built Settings supplies the fallbacks quoted in the reports, so they always agree
    // with the member initializers that read() starts from.
    const Settings defaults;
    const QString conexao = QStringLiteral("Conexao");
    check.addText(conexao,
                  {QStringLiteral("Servidor"), QStringLiteral("Socket"), QStringLiteral("Usuario"),
                   QStringLiteral("Senha"), QStringLiteral("SenhasAlternativas"), QStringLiteral("Banco")});
    // clamps is false, so for a port outside 1 to 65535 the report names the number as written as
    // the one used.
    check.add(conexao, QStringLiteral("Porta"),
              SettingsCheck::integer(1, 65535, defaults.connection.port, false));
    const QString email = QStringLiteral("Email");
    check.addText(email, {QStringLiteral("Servidor"), QStringLiteral("Porta"), QStringLiteral("Usuario"),
                          QStringLiteral("Senha"), QStringLiteral("Remetente"), QStringLiteral("Suporte"),
                          QStringLiteral("Copia"), QStringLiteral("CA")});
    // The mail sender takes anything else as "tentar".
    check.add(email, QStringLiteral("Seguranca"),
              SettingsCheck::choice({QStringLiteral("tentar"), QStringLiteral("exigir"),
                                     QStringLiteral("nunca"), QStringLiteral("ssl")},
                                    defaults.mail.security));
    // Any text is accepted for these keys, so their values, secrets among them, never appear in a
    // report.
    check.addText(QStringLiteral("Download"), {QStringLiteral("Endereco"), QStringLiteral("CA")});
    check.addText(QStringLiteral("Sistema"), {QStringLiteral("Raiz"), QStringLiteral("Desligar")});
}

QString Settings::rootProblem() const
{
    // Whitespace alone counts as empty. "bkp" and "./x" are relative and rejected;
    // "/srv/sentinora" passes.
    if (!root.trimmed().isEmpty() && QDir::isAbsolutePath(root))
        return {};
    return QStringLiteral("Configuração inválida: [Sistema] Raiz precisa ser uma pasta com caminho absoluto "
                          "(está \"%1\")")
        .arg(root);
}

} // namespace sentinora
