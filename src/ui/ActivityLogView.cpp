#include "ActivityLogView.h"

#include "core/ActivityLog.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace sentinora {

ActivityLogView::ActivityLogView(const ActivityLog& log, QPlainTextEdit& memo, QObject* parent)
    : QObject(parent), m_log(log), m_memo(memo)
{
    m_memo.setReadOnly(true);
    m_memo.setUndoRedoEnabled(false);
    m_memo.setMaximumBlockCount(0);
    // Shown and hidden with its window.
    m_memo.installEventFilter(this);
    if (m_memo.isVisible())
        fill();
    else
        empty();
    connect(&log, &ActivityLog::lineAppended, this, &ActivityLogView::append);
}

bool ActivityLogView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_memo) {
        if (event->type() == QEvent::Show && !m_filled)
            fill();
        else if (event->type() == QEvent::Hide && m_filled && !m_memo.isVisible())
            empty();
    }
    return QObject::eventFilter(watched, event);
}

void ActivityLogView::fill()
{
    m_memo.setPlainText(m_log.lines().join(u'\n'));
    m_memo.moveCursor(QTextCursor::End);
    m_memo.verticalScrollBar()->setValue(m_memo.verticalScrollBar()->maximum());
    m_filled = true;
}

void ActivityLogView::empty()
{
    // The document's blocks and their layouts go; one empty block stays.
    m_memo.clear();
    m_filled = false;
}

void ActivityLogView::append(const QString& line)
{
    if (!m_filled)
        return; // the window is hidden: filled from the log when shown
    // appendPlainText adds one block at the end without re-laying out the
    // document, and follows the end only when the view is there already.
    m_memo.appendPlainText(line);
    const int excess = m_memo.blockCount() - m_log.maxLines();
    if (excess <= 0)
        return;
    // The oldest lines after the first go, a chunk at a time, as in the log.
    const int drop = qMax(excess, ActivityLog::dropChunk(m_log.maxLines()));
    QTextCursor cursor(m_memo.document()->findBlockByNumber(1));
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, drop);
    cursor.removeSelectedText();
}

} // namespace sentinora
