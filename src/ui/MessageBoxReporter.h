#pragma once

#include "core/JobServices.h"

namespace sentinora {

// The program's message boxes: warnings with the caption "Atenção", the
// exclamation icon and one OK button; the report of an error that escaped a
// handler with the application's title as caption, the error icon and one OK
// button. Both wait for OK, then the program goes on.
class MessageBoxReporter final : public Reporter
{
public:
    explicit MessageBoxReporter(QString errorCaption) : m_errorCaption(std::move(errorCaption)) {}

    void warn(const QString& text) override;
    void error(const QString& text) override;

private:
    QString m_errorCaption;
};

} // namespace sentinora
