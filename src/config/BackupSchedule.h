#pragma once

#include <QObject>
#include <QString>

namespace sentinora {

class WindowTimer;

// The backup period and the retention age that the window's spin edits show
// (seBKP, spDias), their section of the settings file, and the arming of the
// backup timer Timer1.
class BackupSchedule : public QObject
{
    Q_OBJECT
public:
    static constexpr int hoursMin = 1, hoursMax = 999, defaultHours = 6;
    static constexpr int daysMin = 0, daysMax = 999, defaultDays = 0;
    static constexpr quint32 msPerHour = 3600000;

    BackupSchedule(QString iniPath, WindowTimer& timer1, QObject* parent = nullptr);

    int horasBkp() const { return m_horas; }
    int diasBkp() const { return m_dias; }
    // The settings file the numbers are read from and written to.
    const QString& iniPath() const { return m_iniPath; }

    // Loads both numbers (a missing key or one that is not an integer keeps
    // the current value; values are clamped to their ranges), then re-arms
    // Timer1 for a full period of horasBkp() hours.
    void LerINI();
    // Stores both numbers, creating the file and its sections when needed.
    void GravarINI() const;
    // A spin edit changed: store what both now show, then load again.
    void seBKPChange(int horas, int dias);

    // The text of Label15: Timer1's interval in milliseconds.
    QString label15() const;

signals:
    // The numbers or the timer changed; views refresh from the accessors.
    void changed();

private:
    QString m_iniPath;
    WindowTimer& m_timer1;
    int m_horas = defaultHours;
    int m_dias = defaultDays;
};

} // namespace sentinora
