#pragma once

#include "AlertMemo.h"

#include <QStringList>

namespace sentinora {

// An AlertMemo held in memory, for runs without a window.
class PlainAlertMemo final : public AlertMemo
{
public:
    void clear() override { m_lines.clear(); }
    void appendLine(const QString& line) override { m_lines.append(line); }
    QString text() const override { return m_lines.join(u'\n'); }

    const QStringList& lines() const { return m_lines; }

private:
    QStringList m_lines;
};

} // namespace sentinora
