#pragma once

#include <QByteArray>
#include <QString>
#include <cstdio>

namespace sentinora {

// The agent's own lines for the operator of a headless agent: what it started
// with, how each timer job went, every error it reported. They go to standard
// output beside the activity log, never into the window's log. When standard
// output is the systemd journal each line carries a priority prefix the
// journal understands; elsewhere the lines are plain. With no stream (the
// agent with a window) nothing is written.
class OperationalLog
{
public:
    enum class Priority { Error = 3, Warning = 4, Info = 6 };

    OperationalLog(std::FILE* stream, bool journal) : m_stream(stream), m_journal(journal) {}

    // Whether `fd` is the stream systemd named in JOURNAL_STREAM
    // ("device:inode" of the journal's socket).
    static bool isJournalStream(int fd, const QByteArray& journalStream);
    static bool stdoutIsJournal();

    bool journal() const { return m_journal; }

    void info(const QString& text) { write(Priority::Info, text); }
    void warning(const QString& text) { write(Priority::Warning, text); }
    void error(const QString& text) { write(Priority::Error, text); }
    // One output line per line of `text`, each with the prefix.
    void write(Priority priority, const QString& text);

private:
    std::FILE* m_stream;
    bool m_journal;
};

} // namespace sentinora
