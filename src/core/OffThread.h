#pragma once

#include <functional>

namespace sentinora {

class Yield;

// Runs `work` on a worker thread and waits for it on the calling thread.
// With a yield, the window breathes while it waits (every few milliseconds),
// so its clock, its timers and the clicks go on, nested as in the long jobs'
// breaths; without one, the caller simply waits. `work` must bound its own
// time: the wait ends only when it returns. An exception thrown by `work`
// reaches the caller.
void runOffThread(Yield* yield, const std::function<void()>& work);

} // namespace sentinora
