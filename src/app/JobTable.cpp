/*
 * Keeps one job per JobId, where an empty function counts as unbound. bind fills entries, run
 * starts them, wrap and wrapAll replace a bound job with one built around it, and ids lists the
 * bound ones.
 */
#include "JobTable.h"

namespace sentinora {

void JobTable::bind(JobId id, Job job)
{
    // Binding an id again replaces its job.
    m_jobs[id] = std::move(job);
}

bool JobTable::bound(JobId id) const
{
    const auto it = m_jobs.find(id);
    return it != m_jobs.end() && it->second;
}

void JobTable::run(JobId id) const
{
    // A copy: the job may bind itself anew while it runs.
    if (const auto it = m_jobs.find(id); it != m_jobs.end() && it->second) {
        const Job job = it->second;
        // Whatever the job throws reaches the caller of run.
        job();
    }
}

void JobTable::wrapAll(const Wrapper& wrapper)
{
    for (auto& [id, job] : m_jobs) {
        // Empty jobs stay empty and are never handed to the wrapper.
        if (job)
            job = wrapper(id, std::move(job));
    }
}

void JobTable::wrap(JobId id, const std::function<Job(Job job)>& wrapper)
{
    if (const auto it = m_jobs.find(id); it != m_jobs.end() && it->second)
        it->second = wrapper(std::move(it->second));
}

QList<JobId> JobTable::ids() const
{
    QList<JobId> ids;
    for (const auto& [id, job] : m_jobs) {
        // Only bound ids are listed, as bound() would report them.
        if (job)
            ids.append(id);
    }
    return ids;
}

} // namespace sentinora
