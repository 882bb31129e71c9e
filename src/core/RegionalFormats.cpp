/*
 * Builds the date, time and number formats that logs and mails use from a locale. It finds that
 * locale in the system's locale files, not in the process environment. The constructor captures
 * the short date format and a long time format with its time-zone field removed. The date, time
 * and parsing methods reuse those two strings, while the separators and plainNumber read the
 * locale itself.
 */
#include "RegionalFormats.h"

#include <QFile>
#include <QHash>

namespace sentinora {
namespace {

// Qt's long time format carries a time-zone field ("t"); the log wants the
// wall-clock time only.
QString withoutTimeZone(const QString& format)
{
    QString result;
    bool quoted = false;
    // A quote mark toggles a literal section, so a quoted t is kept. The quote marks themselves
    // are copied too.
    for (QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        result.append(c);
    }
    result = result.trimmed();
    // A format without seconds is replaced by a fixed one that has them.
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
    // Computed once per process; each later call builds its formats from the same locale.
    static const QLocale locale =
        systemLocale({QStringLiteral("/etc/default/locale"), QStringLiteral("/etc/locale.conf")});
    return RegionalFormats(locale);
}

QLocale RegionalFormats::systemLocale(const QStringList& files)
{
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        // Shell assignments: LANG=pt_BR.UTF-8, LC_TIME="en_GB.UTF-8".
        QHash<QString, QString> values;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            const qsizetype equals = line.indexOf(u'=');
            // Comments, and lines with no name before '=', are skipped. A later line with the same
            // name overwrites an earlier one.
            if (line.startsWith(u'#') || equals <= 0)
                continue;
            QString value = line.mid(equals + 1).trimmed();
            if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
                value.back() == value.front())
                value = value.mid(1, value.size() - 2);
            values.insert(line.left(equals).trimmed(), value);
        }
        // LC_ALL takes precedence over LC_TIME, and LC_TIME over LANG. Example: LANG=pt_BR.UTF-8
        // gives pt_BR once the encoding and any @modifier are dropped.
        for (const char16_t* name : {u"LC_ALL", u"LC_TIME", u"LANG"}) {
            const QString value = values.value(QString::fromUtf16(name));
            if (value.isEmpty())
                continue;
            const QString language = value.section(u'.', 0, 0).section(u'@', 0, 0);
            if (language == u"C" || language == u"POSIX")
                return QLocale(QStringLiteral("pt_BR"));
            const QLocale locale(language);
            // A name Qt resolves to the C locale is passed over, so the next variable or file is
            // tried.
            if (locale.language() != QLocale::C)
                return locale;
        }
    }
    return QLocale(QStringLiteral("pt_BR"));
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
        // Example: 1e-05 from 'g' becomes 0.000010000000000 in fixed notation, which is then
        // trimmed to 0.00001.
        text = QString::number(value, 'f', 15);
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    // Only the decimal mark is localised and no grouping is added, so 12.5 in pt_BR becomes 12,5.
    text.replace(u'.', decimalSeparator());
    return text;
}

} // namespace sentinora
