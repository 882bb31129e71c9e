#pragma once

#include "JobEntryPoints.h"

#include <QStringList>

namespace sentinora {

// The jobs under way right now. While a job yields to the event loop a timer
// or a click may start another one inside it, so several can be under way at
// once; the daily shutdown waits for all of them.
class RunningJobs
{
public:
    // Wraps every job entry point except the shutdown's own, so that each
    // counts as under way (named as in sentinoractl) while it runs, however
    // it ends.
    void track(JobEntryPoints& jobs);

    // The names of the jobs under way, in the order they started.
    const QStringList& names() const { return m_names; }

private:
    JobEntryPoints::Job tracked(const QString& name, JobEntryPoints::Job job);

    QStringList m_names;
};

} // namespace sentinora
