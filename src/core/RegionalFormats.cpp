#include "RegionalFormats.h"

namespace sentinora {
namespace {

// Qt's long time format carries a time-zone field ("t"); the log wants the
// wall-clock time only.
QString withoutTimeZone(const QString& format)
{
    QString result;
    bool quoted = false;
    for (QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        result.append(c);
    }
    result = result.trimmed();
    if (!result.contains(u's'))
        result = QStringLiteral("HH:mm:ss");
    return result;
}

} // namespace

RegionalFormats::RegionalFormats(const QLocale& locale)
    : m_locale(locale), m_shortDate(locale.dateFormat(QLocale::ShortFormat)),
      m_longTime(withoutTimeZone(locale.timeFormat(QLocale::LongFormat)))
{
}

RegionalFormats RegionalFormats::system()
{
    return RegionalFormats(QLocale::system());
}

QChar RegionalFormats::decimalSeparator() const
{
    const QString s = m_locale.decimalPoint();
    return s.isEmpty() ? QChar(u'.') : s.front();
}

QChar RegionalFormats::thousandsSeparator() const
{
    const QString s = m_locale.groupSeparator();
    return s.isEmpty() ? QChar(u',') : s.front();
}

QString RegionalFormats::date(const QDate& date) const
{
    return m_locale.toString(date, m_shortDate);
}

QString RegionalFormats::time(const QTime& time) const
{
    return m_locale.toString(time, m_longTime);
}

QString RegionalFormats::dateTime(const QDateTime& moment) const
{
    return date(moment.date()) + u' ' + time(moment.time());
}

QDate RegionalFormats::parseDate(const QString& text) const
{
    return m_locale.toDate(text, m_shortDate);
}

QString RegionalFormats::plainNumber(double value) const
{
    if (value == 0.0)
        return QStringLiteral("0");
    // 'g' with 15 digits gives the shortest form; switch to fixed notation
    // where 'g' would choose an exponent.
    QString text = QString::number(value, 'g', 15);
    if (text.contains(u'e')) {
        text = QString::number(value, 'f', 15);
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    text.replace(u'.', decimalSeparator());
    return text;
}

} // namespace sentinora
