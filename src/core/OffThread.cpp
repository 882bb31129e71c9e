#include "OffThread.h"

#include "JobServices.h"

#include <chrono>
#include <future>
#include <thread>

namespace sentinora {
namespace {

// Often enough for a one-second clock and a click to feel immediate; the
// wait itself wakes the moment the work is done.
constexpr std::chrono::milliseconds breath(20);

} // namespace

void runOffThread(Yield* yield, const std::function<void()>& work)
{
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    {
        // Joined before anything leaves this block, also when a nested job
        // throws out of a breath: the worker must never outlive what it uses.
        std::jthread worker(std::move(task));
        if (yield) {
            while (done.wait_for(breath) != std::future_status::ready)
                yield->breathe();
        }
    }
    done.get();
}

} // namespace sentinora
