#include "VerifySettings.h"

#include "config/IniFile.h"

#include <QRegularExpression>

namespace sentinora {

VerifySettings VerifySettings::read(const IniFile& ini)
{
    const QString section = QStringLiteral("Verificacao");
    VerifySettings settings;
    if (ini.contains(section, QStringLiteral("Hora"))) {
        const QString text = ini.value(section, QStringLiteral("Hora"));
        settings.hour = QTime::fromString(text, QStringLiteral("H:mm"));
        if (!settings.hour.isValid())
            settings.hour = QTime::fromString(text, QStringLiteral("H:mm:ss"));
    }
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    for (const QString& name :
         ini.value(section, QStringLiteral("Bancos")).split(separators, Qt::SkipEmptyParts)) {
        if (!name.trimmed().isEmpty())
            settings.databases.append(name.trimmed());
    }
    return settings;
}

} // namespace sentinora
