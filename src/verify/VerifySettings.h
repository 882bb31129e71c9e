#pragma once

#include <QStringList>
#include <QTime>

namespace sentinora {

class IniFile;
class SettingsCheck;

// [Verificacao] of the settings file: Hora, the time of day of the test
// restore (default 03:00; empty switches it off), and Bancos, the databases
// it checks (separated by ',' or ';'; empty: every database dumped).
struct VerifySettings
{
    QTime hour{3, 0};
    QStringList databases;

    bool enabled() const { return hour.isValid(); }
    static VerifySettings read(const IniFile& ini);
    // "3:00", "03:00" or "03:00:00"; invalid for anything else.
    static QTime parseHour(const QString& text);
    // Both keys; an hour not understood switches the test restore off.
    static void describe(SettingsCheck& check);
};

} // namespace sentinora
