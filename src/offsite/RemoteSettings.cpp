/*
 * Builds RemoteSettings from the [Remoto] section of an INI file, trimming each text value and
 * keeping the struct's defaults wherever a value is missing or malformed. readFile returns default
 * settings when the path is empty or the file cannot be read.
 */
#include "RemoteSettings.h"

#include "config/IniFile.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace sentinora {

RemoteSettings RemoteSettings::read(const IniFile& ini)
{
    const QString section = QStringLiteral("Remoto");
    RemoteSettings settings;
    settings.repository = ini.value(section, QStringLiteral("Repositorio")).trimmed();
    settings.passwordFile = ini.value(section, QStringLiteral("SenhaArquivo")).trimmed();
    settings.environmentFile = ini.value(section, QStringLiteral("Ambiente")).trimmed();
    settings.sshConfig = ini.value(section, QStringLiteral("Ssh")).trimmed();
    // An unparsable Limite, or one of 0, keeps the default limit.
    if (const qint64 limit = parseLimit(ini.value(section, QStringLiteral("Limite"))); limit > 0)
        settings.limitMs = limit;
    // Negative counts are clamped to 0, and a missing key keeps the current default.
    settings.daily = qMax(0, ini.intValue(section, QStringLiteral("Diarios"), settings.daily));
    settings.weekly = qMax(0, ini.intValue(section, QStringLiteral("Semanais"), settings.weekly));
    settings.monthly = qMax(0, ini.intValue(section, QStringLiteral("Mensais"), settings.monthly));
    // restic takes a percentage or a fraction n/t; anything else keeps the
    // default, so that no text of the file becomes an option of its own.
    static const QRegularExpression share(QStringLiteral("^(\\d{1,2}(\\.\\d+)?%|100%|\\d+/\\d+)$"));
    const QString off = ini.value(section, QStringLiteral("Desligado")).trimmed().toLower();
    // Matching is case-insensitive after trimming: SIM, s and 1 all switch copies off, and
    // anything else leaves them on.
    settings.switchedOff = off == u"sim" || off == u"s" || off == u"1";
    const QString check = ini.value(section, QStringLiteral("Verificar")).trimmed();
    // Accepted: 5%, 12.5%, 100%, 1/10. Values such as 150% or 5 % fail the pattern and keep the
    // default.
    if (share.match(check).hasMatch())
        settings.checkShare = check;
    return settings;
}

qint64 RemoteSettings::parseLimit(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d+)\\s*(s|min|m|h)?$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return 0;
    const qint64 number = match.captured(1).toLongLong();
    const QString unit = match.captured(2).toLower();
    // No unit, m or min all mean minutes: 30 gives 1800000, 2h gives 7200000, 45S gives 45000.
    const qint64 unitMs = unit == u"s" ? 1000 : unit == u"h" ? 3600000 : 60000;
    return number * unitMs;
}

RemoteSettings RemoteSettings::readFile(const QString& iniPath)
{
    // An empty or unreadable path yields default settings, which the callers treat as having no
    // repository.
    if (iniPath.isEmpty() || !QFileInfo(iniPath).isReadable())
        return {};
    IniFile ini(iniPath);
    ini.load();
    return read(ini);
}

} // namespace sentinora
