/*
 * Turns an error escaping an event handler into a message from the reporter.
 */
#include "ErrorReport.h"

#include "core/Errors.h"
#include "core/JobServices.h"

#include <exception>

namespace sentinora {

void runReportingErrors(Reporter& reporter, const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const Error& error) {
        // The agent's own errors give their message directly.
        reporter.error(error.message());
    } catch (const std::exception& error) {
        reporter.error(errorText(error));
    }
}

} // namespace sentinora
