#pragma once

#include <functional>

namespace sentinora {

class Reporter;

// Runs an event handler. An error that escapes it ends the handler and is
// shown by the reporter with its text; the program then goes on. Nothing is
// let through to the event loop.
void runReportingErrors(Reporter& reporter, const std::function<void()>& handler);

} // namespace sentinora
