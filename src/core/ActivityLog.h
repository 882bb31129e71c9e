#pragma once

#include <QObject>
#include <QStringList>

namespace sentinora {

// The activity log every job writes to. It only grows: lines are appended and
// nothing clears it. The window, standard output and the command-line tool are
// views that subscribe to lineAppended().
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

    explicit ActivityLog(QObject* parent = nullptr);

    static QString firstLine();

    void append(const QString& line, Priority priority = Priority::Info);
    // A failure the job goes on from: the line with the error priority.
    void appendFailure(const QString& line) { append(line, Priority::Error); }
    const QStringList& lines() const { return m_lines; }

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
};

} // namespace sentinora
