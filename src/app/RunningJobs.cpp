#include "RunningJobs.h"

#include "jobs/JobCatalogue.h"

#include <QScopeGuard>

namespace sentinora {

void RunningJobs::track(JobTable& jobs)
{
    jobs.wrapAll([this](JobId id, JobTable::Job job) {
        // The shutdown waits for the others, not for itself.
        return id == JobId::Desligar ? job : tracked(id, std::move(job));
    });
}

bool RunningJobs::running(JobId id) const
{
    return m_names.contains(catalogueJob(id).name);
}

JobTable::Job RunningJobs::tracked(JobId id, JobTable::Job job)
{
    return [this, name = catalogueJob(id).name, job = std::move(job)] {
        m_names.append(name);
        // Jobs nest on one thread, so the latest entry of this name is this run's.
        const auto done = qScopeGuard([this, &name] { m_names.removeAt(m_names.lastIndexOf(name)); });
        job();
    };
}

} // namespace sentinora
