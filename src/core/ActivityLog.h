#pragma once

#include <QObject>
#include <QStringList>

namespace sentinora {

// The activity log every job writes to. Lines are appended and nothing
// clears it; the views (the window, standard output, the command-line tool)
// subscribe to lineAppended(). In memory it keeps its first line
// ("EXECUÇÕES") and a bounded tail of the newest lines, so an agent that runs
// for months does not grow with it: standard output (the journal) keeps
// every line.
//
// Each line carries a priority of the syslog scale: a failure a job met
// (a mail refused, a file not downloaded, a backup not restorable) is an
// error, everything else is information. A view that writes to the systemd
// journal puts it in front of the line ("<3>"); the job recorder counts the
// errors of each run.
class ActivityLog : public QObject
{
    Q_OBJECT
public:
    enum class Priority { Error = 3, Warning = 4, Info = 6 };

    // The lines kept in memory, the first one included.
    static constexpr int defaultMaxLines = 5000;

    explicit ActivityLog(QObject* parent = nullptr, int maxLines = defaultMaxLines);

    static QString firstLine();

    void append(const QString& line, Priority priority = Priority::Info);
    // A failure the job goes on from: the line with the error priority.
    void appendFailure(const QString& line) { append(line, Priority::Error); }
    // The first line and the newest ones: at most maxLines() in all.
    const QStringList& lines() const { return m_lines; }
    int maxLines() const { return m_maxLines; }
    // Lines appended since start that are no longer held.
    qint64 dropped() const { return m_dropped; }
    // How many of the oldest lines after the first go when the log is full:
    // a tenth of it at once, so that dropping stays cheap per line.
    static int dropChunk(int maxLines) { return qMax(1, maxLines / 10); }

    // Set in a command's environment, sentinoractl prints each line with its
    // priority in front, for a parent that reads its lines back.
    static constexpr char priorityVariable[] = "SENTINORA_LINE_PRIORITY";

    // "<3>" and the like: how the journal reads a line's priority from a stream.
    static QString journalPrefix(Priority priority);
    // Splits such a prefix off `line`; lines without one are information.
    static Priority takeJournalPrefix(QString& line);

signals:
    void lineAppended(const QString& line, sentinora::ActivityLog::Priority priority);

private:
    QStringList m_lines;
    int m_maxLines;
    qint64 m_dropped = 0;
};

} // namespace sentinora
