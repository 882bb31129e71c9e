#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace sentinora {

// The system's regional formats as the log lines and mails use them: short
// date, long time (hours, minutes and seconds, never a time zone), and the
// decimal and thousands separators.
class RegionalFormats
{
public:
    explicit RegionalFormats(const QLocale& locale);
    // The machine's regional formats: the locale the system is set to
    // (/etc/default/locale, /etc/locale.conf), not the environment of the
    // shell, cron job or unit that started the program, so that the window,
    // the service and sentinoractl under cron write dates and numbers alike.
    static RegionalFormats system();
    // The same from the given files, the first that names a locale; a
    // machine left on C or POSIX (or naming none) writes Brazilian
    // Portuguese, the shop system's own.
    static QLocale systemLocale(const QStringList& files);

    const QLocale& locale() const { return m_locale; }
    const QString& shortDateFormat() const { return m_shortDate; }
    const QString& longTimeFormat() const { return m_longTime; }
    QChar decimalSeparator() const;
    QChar thousandsSeparator() const;

    QString date(const QDate& date) const;
    QString time(const QTime& time) const;
    // Short date, one blank, long time.
    QString dateTime(const QDateTime& moment) const;
    // Reads a date written in the short date format ("01/01/2000" in pt_BR).
    QDate parseDate(const QString& text) const;

    // A number written as briefly as it can be (15 significant digits at
    // most, no digit grouping), with the region's decimal mark: 12,5 / -3.
    QString plainNumber(double value) const;

private:
    QLocale m_locale;
    QString m_shortDate;
    QString m_longTime;
};

} // namespace sentinora
