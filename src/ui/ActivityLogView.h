#pragma once

#include <QObject>

class QPlainTextEdit;

namespace sentinora {

class ActivityLog;

// Shows the activity log in the window's Memo1. While the window is shown
// the memo holds what the log holds in memory (its first line, "EXECUÇÕES",
// and the newest lines), appended at the end as jobs write them and trimmed
// from the top as the log drops its oldest; while it is hidden the memo holds
// nothing, so a window that lives in the tray for months lays out no line,
// and it is filled from the log again when it is shown. The memo keeps no
// undo history.
class ActivityLogView : public QObject
{
    Q_OBJECT
public:
    ActivityLogView(const ActivityLog& log, QPlainTextEdit& memo, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void append(const QString& line);
    void fill();
    void empty();

    const ActivityLog& m_log;
    QPlainTextEdit& m_memo;
    bool m_filled = false;
};

} // namespace sentinora
