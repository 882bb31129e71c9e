#include "Settings.h"

#include "IniFile.h"
#include "Paths.h"

namespace sentinora {
namespace {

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
    m.security = text(ini, u"Email", u"Seguranca", m.security).toLower();
    m.caFile = text(ini, u"Email", u"CA", {});

    s.download.baseUrl = text(ini, u"Download", u"Endereco", {});
    s.download.caFile = text(ini, u"Download", u"CA", {});

    s.root = text(ini, u"Sistema", u"Raiz", Paths::defaultRoot());
    s.shutdownCommand = text(ini, u"Sistema", u"Desligar", s.shutdownCommand);
    return s;
}

} // namespace sentinora
