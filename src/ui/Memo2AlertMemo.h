#pragma once

#include "mail/AlertMemo.h"

class QPlainTextEdit;

namespace sentinora {

// The window's hidden Memo2 as the scratch text of the alert mails: the last
// alert stays there for the operator to see (a click on Label15 shows it).
class Memo2AlertMemo final : public AlertMemo
{
public:
    explicit Memo2AlertMemo(QPlainTextEdit& memo) : m_memo(memo) {}
    void clear() override;
    void appendLine(const QString& line) override;
    QString text() const override;

private:
    QPlainTextEdit& m_memo;
};

} // namespace sentinora
