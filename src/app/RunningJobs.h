#pragma once

#include "JobTable.h"

#include <QStringList>

namespace sentinora {

// The jobs under way right now. While a job yields to the event loop a timer
// or a click may start another one inside it, so several can be under way at
// once; the daily shutdown waits for all of them.
class RunningJobs
{
public:
    // Wraps every bound job except the shutdown's own, so that each counts
    // as under way (by its catalogue name) while it runs, however it ends.
    void track(JobTable& jobs);

    // The names of the jobs under way, in the order they started.
    const QStringList& names() const { return m_names; }
    bool running(JobId id) const;

private:
    JobTable::Job tracked(JobId id, JobTable::Job job);

    QStringList m_names;
};

} // namespace sentinora
