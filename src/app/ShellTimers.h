#pragma once

#include "core/WindowTimer.h"

namespace sentinora {

// The eight timers of the main controller, with the intervals (ms) and the
// enabled flags the form gives them. All but Timer3 run from the creation of
// the controller; the jobs that re-arm one say so where they do it.
struct ShellTimers
{
    WindowTimer Timer1{10800000, true};        // periodic backup; LerINI re-arms it to seBKP hours
    WindowTimer Timer2{1000, true};            // clock labels, self-hiding, shutdown check
    WindowTimer Timer3{60000, false};          // shutdown sequence, enabled at the shutdown hour
    WindowTimer tmEstoque{3600000, true};      // hourly stock run
    WindowTimer tmEmail{600000, true};         // mail queue sender
    WindowTimer Timer8{28800000, true};        // support-file check
    WindowTimer tmFiliais{1000, true};         // branch stock at 06:00
    WindowTimer TestesDiversos{1800000, true}; // watchdog of the companion programs
};

} // namespace sentinora
