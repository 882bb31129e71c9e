/*
 * Writes warnings and errors through reportText to the stream, one flushed UTF-8 line each; errors
 * also go to the activity log as given.
 */
#include "ConsoleReporter.h"

#include "ReportText.h"
#include "core/ActivityLog.h"

namespace sentinora {

void writeLine(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void ConsoleReporter::warn(const QString& text)
{
    writeLine(m_stream, reportText(text));
}

void ConsoleReporter::error(const QString& text)
{
    writeLine(m_stream, reportText(text));
    m_log.append(text);
}

} // namespace sentinora
