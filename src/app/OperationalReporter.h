#pragma once

#include "core/JobServices.h"

#include <memory>

namespace sentinora {

class OperationalLog;

// Hands each message to the reporter it wraps and writes it as an
// operational line too: warnings with the warning priority, errors that
// escaped a handler with the error priority.
class OperationalReporter final : public Reporter
{
public:
    OperationalReporter(std::unique_ptr<Reporter> inner, OperationalLog& ops)
        : m_inner(std::move(inner)), m_ops(ops)
    {
    }

    void warn(const QString& text) override;
    void error(const QString& text) override;

private:
    std::unique_ptr<Reporter> m_inner;
    OperationalLog& m_ops;
};

} // namespace sentinora
