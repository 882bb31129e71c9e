/*
 * Holds the log's lines in memory behind a fixed first line and trims the oldest in chunks once
 * full. It also converts priorities to and from the journal's "<n>" prefix.
 */
#include "ActivityLog.h"

namespace sentinora {

ActivityLog::ActivityLog(QObject* parent, int maxLines)
    : QObject(parent), m_lines{firstLine()}, m_maxLines(qMax(2, maxLines))
{
}

QString ActivityLog::firstLine()
{
    return QStringLiteral("EXECUÇÕES");
}

void ActivityLog::append(const QString& line, Priority priority)
{
    if (m_lines.size() >= m_maxLines) {
        // With the default 5000, the 500 lines after the first go at once; never more than the
        // lines that follow the first.
        const int drop = qMin(dropChunk(m_maxLines), int(m_lines.size()) - 1);
        m_lines.remove(1, drop);
        m_dropped += drop;
    }
    m_lines.append(line);
    emit lineAppended(line, priority);
}

QString ActivityLog::journalPrefix(Priority priority)
{
    return QStringLiteral("<%1>").arg(int(priority));
}

ActivityLog::Priority ActivityLog::takeJournalPrefix(QString& line)
{
    // Only a single digit from 0 to 7 counts as a prefix; any other line stays untouched as
    // information.
    if (line.size() < 3 || line[0] != u'<' || line[2] != u'>' || line[1] < u'0' || line[1] > u'7')
        return Priority::Info;
    const int value = line[1].unicode() - u'0';
    line.remove(0, 3);
    // Levels 0 to 3 become Error, 4 becomes Warning, and 5 to 7 become Info.
    if (value <= int(Priority::Error))
        return Priority::Error;
    return value <= int(Priority::Warning) ? Priority::Warning : Priority::Info;
}

} // namespace sentinora
