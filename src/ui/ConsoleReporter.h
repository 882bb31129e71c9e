#pragma once

#include "core/JobServices.h"

#include <cstdio>

namespace sentinora {

class ActivityLog;

// The reporter of the agent without a display: no box that nobody could
// close. Each message goes to standard error and the program goes on as if
// OK had been pressed; an escaped error is also written to the activity log.
class ConsoleReporter final : public Reporter
{
public:
    explicit ConsoleReporter(ActivityLog& log, std::FILE* stream = stderr) : m_log(log), m_stream(stream) {}

    void warn(const QString& text) override;
    void error(const QString& text) override;

private:
    ActivityLog& m_log;
    std::FILE* m_stream;
};

// Writes the text and a line break in UTF-8 and flushes, so that a reader of
// the stream sees each line as it happens.
void writeLine(std::FILE* stream, const QString& text);

} // namespace sentinora
