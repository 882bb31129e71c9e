/*
 * Reads and checks the [Verificacao] section: the hour of the test restore and the databases it
 * covers.
 */
#include "VerifySettings.h"

#include "config/IniFile.h"
#include "config/SettingsCheck.h"

#include <QRegularExpression>

namespace sentinora {

VerifySettings VerifySettings::read(const IniFile& ini)
{
    const QString section = QStringLiteral("Verificacao");
    VerifySettings settings;
    // Without the key the default hour stays; a key that is present but empty or not parsable
    // leaves an invalid hour, which turns the check off.
    if (ini.contains(section, QStringLiteral("Hora"))) {
        const QString text = ini.value(section, QStringLiteral("Hora"));
        settings.hour = parseHour(text);
    }
    // Example: "loja, estoque;;" splits into "loja" and " estoque", which trim to two names; empty
    // and blank parts are dropped.
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    for (const QString& name :
         ini.value(section, QStringLiteral("Bancos")).split(separators, Qt::SkipEmptyParts)) {
        if (!name.trimmed().isEmpty())
            settings.databases.append(name.trimmed());
    }
    return settings;
}

QTime VerifySettings::parseHour(const QString& text)
{
    // Hours and minutes are tried first, then the same with seconds; "3h" fails both and gives an
    // invalid time.
    const QTime hour = QTime::fromString(text, QStringLiteral("H:mm"));
    return hour.isValid() ? hour : QTime::fromString(text, QStringLiteral("H:mm:ss"));
}

void VerifySettings::describe(SettingsCheck& check)
{
    const QString section = QStringLiteral("Verificacao");
    // The validator returns an empty string for a usable hour and the warning text otherwise.
    check.add(section, QStringLiteral("Hora"), [](const QString& value) -> QString {
        if (parseHour(value).isValid())
            return {};
        return QStringLiteral("não é uma hora (HH:MM); verificação diária dos backups desligada");
    });
    // Bancos is registered without a validator.
    check.add(section, QStringLiteral("Bancos"));
}

} // namespace sentinora
