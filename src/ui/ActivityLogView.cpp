#include "ActivityLogView.h"

#include "core/ActivityLog.h"

#include <QPlainTextEdit>

namespace sentinora {

ActivityLogView::ActivityLogView(const ActivityLog& log, QPlainTextEdit& memo, QObject* parent)
    : QObject(parent), m_memo(memo)
{
    m_memo.setReadOnly(true);
    m_memo.setUndoRedoEnabled(false);
    m_memo.setMaximumBlockCount(0);
    m_memo.setPlainText(log.lines().join(u'\n'));
    connect(&log, &ActivityLog::lineAppended, this, &ActivityLogView::append);
}

void ActivityLogView::append(const QString& line)
{
    // appendPlainText adds one block at the end without re-laying out the
    // document, and follows the end only when the view is there already.
    m_memo.appendPlainText(line);
}

} // namespace sentinora
