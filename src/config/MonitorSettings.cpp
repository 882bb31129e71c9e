/*
 * Reads the monitoring section of the settings file: the metrics folder, the heartbeat address,
 * whether every job sends the heartbeat, and a CA file. It also describes the same keys for the
 * settings check. read drops any value that its problem function rejects, so a bad folder or
 * address turns that feature off instead of failing. describe reports the same verdict, with what
 * it turns off. The address must be https, or http to localhost or a private or loopback literal
 * address.
 */
#include "MonitorSettings.h"

#include "IniFile.h"
#include "SettingsCheck.h"

#include <QDir>
#include <QHostAddress>
#include <QUrl>

namespace sentinora {
namespace {

bool privateOrLocal(const QString& host)
{
    // localhost is matched by name only. Other host names are not resolved, so anything that is
    // not a literal address fails the test.
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    if (address.isNull())
        return false;
    if (address.isLoopback())
        return true;
    static const QList<QPair<QHostAddress, int>> privateNetworks = {
        QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("172.16.0.0/12")),
        QHostAddress::parseSubnet(QStringLiteral("192.168.0.0/16")),
        QHostAddress::parseSubnet(QStringLiteral("fc00::/7")),
    };
    for (const auto& network : privateNetworks) {
        if (address.isInSubnet(network))
            return true;
    }
    return false;
}

} // namespace

MonitorSettings MonitorSettings::read(const IniFile& ini)
{
    MonitorSettings s;
    s.metricsFolder = ini.value(section, QStringLiteral("Metricas")).trimmed();
    if (!folderProblem(s.metricsFolder).isEmpty())
        s.metricsFolder.clear();
    s.heartbeatUrl = ini.value(section, QStringLiteral("Aviso")).trimmed();
    if (!urlProblem(s.heartbeatUrl).isEmpty())
        s.heartbeatUrl.clear();
    while (s.heartbeatUrl.endsWith(u'/'))
        s.heartbeatUrl.chop(1);
    // Only "sim", in any letter case, turns it on. Any other value, "não" or a typo included,
    // leaves it off.
    s.heartbeatEveryJob = ini.value(section, QStringLiteral("AvisoTarefas"))
                              .trimmed()
                              .compare(QStringLiteral("sim"), Qt::CaseInsensitive) == 0;
    // The CA path is taken as written, with no check.
    s.caFile = ini.value(section, QStringLiteral("CA")).trimmed();
    return s;
}

MonitorSettings MonitorSettings::readFile(const QString& settingsFile)
{
    IniFile ini(settingsFile);
    ini.load();
    return read(ini);
}

void MonitorSettings::describe(SettingsCheck& check)
{
    check.add(section, QStringLiteral("Metricas"), [](const QString& value) -> QString {
        const QString problem = folderProblem(value);
        return problem.isEmpty() ? QString() : problem + QStringLiteral("; arquivo de métricas desligado");
    });
    // The address itself is not quoted back: it is the shop's secret.
    check.add(
        section, QStringLiteral("Aviso"),
        [](const QString& value) -> QString {
            const QString problem = urlProblem(value);
            return problem.isEmpty() ? QString() : problem + QStringLiteral("; aviso de execução desligado");
        },
        false);
    check.add(section, QStringLiteral("AvisoTarefas"),
              SettingsCheck::choice({QStringLiteral("sim"), QStringLiteral("nao"), QStringLiteral("não")},
                                    QStringLiteral("nao")));
    check.add(section, QStringLiteral("CA"));
}

QString MonitorSettings::folderProblem(const QString& folder)
{
    // An empty value passes and leaves the feature unset, while any relative path is refused.
    if (folder.isEmpty() || QDir::isAbsolutePath(folder))
        return {};
    return QStringLiteral("não é um caminho absoluto");
}

QString MonitorSettings::urlProblem(const QString& url)
{
    if (url.isEmpty())
        return {};
    // StrictMode marks a malformed address invalid rather than repairing it. An address with no
    // host is refused as well.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return QStringLiteral("não é um endereço");
    const QString scheme = parsed.scheme().toLower();
    if (scheme == u"https")
        return {};
    if (scheme == u"http" && privateOrLocal(parsed.host()))
        return {};
    if (scheme == u"http")
        return QStringLiteral("http só para endereços de rede privada ou desta máquina; use https");
    return QStringLiteral("não é um endereço https");
}

QString MonitorSettings::shownUrl(const QString& url)
{
    return QUrl(url).toDisplayString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                                     QUrl::RemoveFragment);
}

} // namespace sentinora
