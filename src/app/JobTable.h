#pragma once

#include "jobs/JobId.h"

#include <QList>
#include <functional>
#include <map>

namespace sentinora {

// The agent's jobs as its timers and buttons start them: one function per
// job of the catalogue, bound when the program wires its subsystems (tests
// of the controller alone bind what they need, or nothing). A job that is
// not bound does nothing when started. A job lets its errors escape: the
// handler that started it decides what to do with them.
class JobTable
{
public:
    using Job = std::function<void()>;
    // Wraps a bound job in another that runs it (recording, counting...).
    using Wrapper = std::function<Job(JobId id, Job job)>;

    void bind(JobId id, Job job);
    bool bound(JobId id) const;
    void run(JobId id) const;
    // Wraps every bound job, or only `id`'s.
    void wrapAll(const Wrapper& wrapper);
    void wrap(JobId id, const std::function<Job(Job job)>& wrapper);
    // The bound jobs.
    QList<JobId> ids() const;

private:
    std::map<JobId, Job> m_jobs;
};

} // namespace sentinora
