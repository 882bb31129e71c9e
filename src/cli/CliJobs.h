#pragma once

#include <QString>
#include <functional>
#include <vector>

namespace sentinora {

class CliSession;

struct CliJob
{
    QString name;
    QString summary;
    std::function<void(CliSession&)> run;
};

// The jobs sentinoractl can run, each as the agent would run it once.
const std::vector<CliJob>& cliJobs();

} // namespace sentinora
