/*
 * Implements AlertMemo on the borrowed QPlainTextEdit: the mail body is built there line by line,
 * then read back whole.
 */
#include "Memo2AlertMemo.h"

#include <QPlainTextEdit>

namespace sentinora {

void Memo2AlertMemo::clear()
{
    m_memo.clear();
}

void Memo2AlertMemo::appendLine(const QString& line)
{
    m_memo.appendPlainText(line);
}

QString Memo2AlertMemo::text() const
{
    return m_memo.toPlainText();
}

} // namespace sentinora
