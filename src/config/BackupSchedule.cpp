/*
 * Keeps the backup period in hours and the retention in days. It reads them from and writes them
 * to their own sections of the settings file, and signals changed() each time they are loaded.
 * Both numbers are clamped to their ranges on every read and every change.
 */
#include "BackupSchedule.h"

#include "IniFile.h"
#include "SettingsCheck.h"

#include <algorithm>

namespace sentinora {
namespace {
const QString hoursSection = QStringLiteral("QtdeHorasBKP");
const QString hoursKey = QStringLiteral("HorasBKP");
const QString daysSection = QStringLiteral("QtdeDiasBKP");
const QString daysKey = QStringLiteral("DiasBKP");
} // namespace

BackupSchedule::BackupSchedule(QString iniPath, QObject* parent)
    : QObject(parent), m_iniPath(std::move(iniPath))
{
}

void BackupSchedule::LerINI()
{
    IniFile ini(m_iniPath);
    ini.load();
    // The current value is the fallback, so a missing or non-numeric key keeps it. HorasBKP=0
    // becomes 1, and 5000 becomes 999.
    m_horas = std::clamp(ini.intValue(hoursSection, hoursKey, m_horas), hoursMin, hoursMax);
    m_dias = std::clamp(ini.intValue(daysSection, daysKey, m_dias), daysMin, daysMax);
    emit changed();
}

void BackupSchedule::describe(SettingsCheck& check)
{
    check.add(hoursSection, hoursKey, SettingsCheck::integer(hoursMin, hoursMax, defaultHours));
    check.add(daysSection, daysKey, SettingsCheck::integer(daysMin, daysMax, defaultDays));
}

void BackupSchedule::GravarINI() const
{
    IniFile ini(m_iniPath);
    ini.load();
    ini.setValue(hoursSection, hoursKey, QString::number(m_horas));
    ini.setValue(daysSection, daysKey, QString::number(m_dias));
    ini.save();
}

void BackupSchedule::seBKPChange(int horas, int dias)
{
    m_horas = std::clamp(horas, hoursMin, hoursMax);
    m_dias = std::clamp(dias, daysMin, daysMax);
    // Writing and then reading back makes a spin edit's change emit changed() with the values as
    // stored.
    GravarINI();
    LerINI();
}

} // namespace sentinora
