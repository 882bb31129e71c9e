#pragma once

#include "JobId.h"

#include <QString>
#include <span>

namespace sentinora {

class JobHost;

// When a job runs by itself in the agent (the periods and hours are the
// scheduler's, docs/architecture.md lists them).
enum class JobTiming {
    ByHand,      // only from a button or sentinoractl
    Period,      // on a timer of its own
    Daily,       // once a day, at an hour of the day
    AfterBackup, // right after each periodic backup
};

// One job of the agent, as everything that starts, lists or records it
// knows it.
struct CatalogueJob
{
    JobId id;
    // Its name in sentinoractl, the state file, the start-up lines and the
    // operational lines ("Tarefa backup: concluída em 2,1 s").
    QString name;
    // One line for sentinoractl --help.
    QString summary;
    JobTiming timing = JobTiming::ByHand;
    // Runs by itself only where the main connection's server is this
    // machine (the backups are made there).
    bool serverOnly = false;
    // Where it can be started: the agent, sentinoractl, or both.
    bool inAgent = true;
    bool inCommand = true;
    // The job itself. Its errors escape to whoever started it; failures it
    // went on from are in the activity log and on the host's reporter.
    void (*run)(JobHost& host) = nullptr;
    // The agent runs it as a process of its own (sentinoractl), so that
    // neither the window nor the timers wait for it.
    bool apart = false;
};

// Every job, in the order sentinoractl lists them.
std::span<const CatalogueJob> jobCatalogue();
// The entry of `id`.
const CatalogueJob& catalogueJob(JobId id);
// The entry named `name`; nothing when no job has that name.
const CatalogueJob* findJob(const QString& name);

} // namespace sentinora
