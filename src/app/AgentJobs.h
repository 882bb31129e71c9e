#pragma once

#include <memory>

namespace sentinora {

class AllDatabasesPass;
class CurlDownloader;
class DatabaseList;
class ScheduledShutdown;
class SupportFiles;
class TfrmSentinora;

// Puts the jobs of every subsystem behind the controller's entry points and
// owns what they keep for the life of the process (the database list
// connection, the download request, the shutdown state). The program wires
// them at start; tests of the controller alone leave them empty.
class AgentJobs
{
public:
    explicit AgentJobs(TfrmSentinora& frm);
    ~AgentJobs();
    AgentJobs(const AgentJobs&) = delete;
    AgentJobs& operator=(const AgentJobs&) = delete;

private:
    TfrmSentinora& m_frm;
    std::unique_ptr<DatabaseList> m_databases;
    std::unique_ptr<AllDatabasesPass> m_allDatabases;
    std::unique_ptr<CurlDownloader> m_downloader;
    std::unique_ptr<SupportFiles> m_supportFiles;
    std::unique_ptr<ScheduledShutdown> m_shutdown;
};

} // namespace sentinora
