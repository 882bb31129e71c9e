/*
 * Each warning or error goes to the wrapped reporter first and then into the operational log, at
 * the matching priority.
 */
#include "OperationalReporter.h"

#include "OperationalLog.h"

namespace sentinora {

void OperationalReporter::warn(const QString& text)
{
    m_inner->warn(text);
    m_ops.warning(text);
}

void OperationalReporter::error(const QString& text)
{
    m_inner->error(text);
    m_ops.error(text);
}

} // namespace sentinora
