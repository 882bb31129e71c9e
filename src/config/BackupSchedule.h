#pragma once

#include <QObject>
#include <QString>

namespace sentinora {

class SettingsCheck;

// The backup period and the retention age that the window's spin edits show
// (seBKP, spDias), and their sections of the settings file.
class BackupSchedule : public QObject
{
    Q_OBJECT
public:
    static constexpr int hoursMin = 1, hoursMax = 999, defaultHours = 6;
    static constexpr int daysMin = 0, daysMax = 999, defaultDays = 0;
    static constexpr quint32 msPerHour = 3600000;

    explicit BackupSchedule(QString iniPath, QObject* parent = nullptr);

    int horasBkp() const { return m_horas; }
    int diasBkp() const { return m_dias; }
    // Both keys, with what the first LerINI makes of a value it cannot use.
    static void describe(SettingsCheck& check);
    // The settings file the numbers are read from and written to.
    const QString& iniPath() const { return m_iniPath; }

    // Loads both numbers (a missing key or one that is not an integer keeps
    // the current value; values are clamped to their ranges), then says so
    // (changed()): the backup timer takes a full period of horasBkp() hours
    // from there.
    void LerINI();
    // Stores both numbers, creating the file and its sections when needed.
    void GravarINI() const;
    // A spin edit changed: store what both now show, then load again.
    void seBKPChange(int horas, int dias);

    // The backup period in milliseconds.
    quint32 periodMs() const { return quint32(m_horas) * msPerHour; }

signals:
    // The numbers were loaded; views and the backup timer follow them.
    void changed();

private:
    QString m_iniPath;
    int m_horas = defaultHours;
    int m_dias = defaultDays;
};

} // namespace sentinora
