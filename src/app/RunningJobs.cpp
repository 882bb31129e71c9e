#include "RunningJobs.h"

#include <QScopeGuard>

namespace sentinora {

void RunningJobs::track(JobEntryPoints& jobs)
{
    for (const JobEntryPoints::Named& job : JobEntryPoints::named()) {
        if (job.entry == &JobEntryPoints::Timer3Timer)
            continue; // the shutdown waits for the others, not for itself
        JobEntryPoints::Job& entry = jobs.*job.entry;
        if (entry)
            entry = tracked(QString::fromUtf16(job.name), std::move(entry));
    }
}

JobEntryPoints::Job RunningJobs::tracked(const QString& name, JobEntryPoints::Job job)
{
    return [this, name, job = std::move(job)] {
        m_names.append(name);
        // Jobs nest on one thread, so the latest entry of this name is this run's.
        const auto done = qScopeGuard([this, &name] { m_names.removeAt(m_names.lastIndexOf(name)); });
        job();
    };
}

} // namespace sentinora
