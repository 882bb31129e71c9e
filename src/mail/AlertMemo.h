#pragma once

#include <QString>

namespace sentinora {

// The scratch text where an alert body is composed before it is mailed: the
// window's hidden Memo2, which keeps the last alert for the operator to see,
// or a PlainAlertMemo when nothing shows it.
class AlertMemo
{
public:
    virtual ~AlertMemo() = default;
    virtual void clear() = 0;
    virtual void appendLine(const QString& line) = 0;
    // The lines joined by line breaks.
    virtual QString text() const = 0;
};

} // namespace sentinora
