#include "ActivityLog.h"

namespace sentinora {

ActivityLog::ActivityLog(QObject* parent) : QObject(parent), m_lines{firstLine()} {}

QString ActivityLog::firstLine()
{
    return QStringLiteral("EXECUÇÕES");
}

void ActivityLog::append(const QString& line)
{
    m_lines.append(line);
    emit lineAppended(line);
}

} // namespace sentinora
