#pragma once

#include "core/JobServices.h"

#include <QSet>

namespace sentinora {

class ActivityLog;

// The program's message boxes.
// - Warnings: caption "Atenção", the exclamation icon and one OK button; they
//   wait for OK (the start-up ones come right before the program ends).
// - The report of an error that escaped a handler: the application's title
//   as caption, the error icon and one OK button. It is shown without
//   waiting, so the timer whose handler failed fires again at its next
//   period while the box stays open. While a box with the same text is open,
//   the same error opens no second one (a dead server must not stack a box
//   per period overnight). Every error also goes to the activity log.
class MessageBoxReporter final : public Reporter
{
public:
    MessageBoxReporter(QString errorCaption, ActivityLog& log)
        : m_errorCaption(std::move(errorCaption)), m_log(log)
    {
    }

    void warn(const QString& text) override;
    void error(const QString& text) override;

private:
    QString m_errorCaption;
    ActivityLog& m_log;
    QSet<QString> m_open; // texts of the error boxes on the screen
};

} // namespace sentinora
