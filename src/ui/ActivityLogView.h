#pragma once

#include <QObject>

class QPlainTextEdit;

namespace sentinora {

class ActivityLog;

// Shows the activity log in the window's Memo1: every line since start,
// beginning with "EXECUÇÕES", appended at the end as jobs write them. The
// memo keeps no undo history and is never trimmed, so appending stays cheap
// after months of lines.
class ActivityLogView : public QObject
{
    Q_OBJECT
public:
    ActivityLogView(const ActivityLog& log, QPlainTextEdit& memo, QObject* parent = nullptr);

private:
    void append(const QString& line);

    QPlainTextEdit& m_memo;
};

} // namespace sentinora
