#pragma once

#include "restore/DatabaseRestore.h"

#include <QElapsedTimer>
#include <cstdio>

namespace sentinora {

class ActivityLog;

// How `restaurar` shows its way: each stage a line of the activity log; on a
// terminal, while the script loads, one line that updates with the bytes
// applied of the script's size, the rate and the time left.
class RestoreProgress final : public RestoreWatcher
{
public:
    RestoreProgress(ActivityLog& log, std::FILE* terminal);
    ~RestoreProgress() override;

    void stage(const QString& text) override;
    void loaded(qint64 done, qint64 total) override;

    // "12,3 MB de 100,0 MB, 8,1 MB/s, faltam 0:11"
    static QString loadLine(qint64 done, qint64 total, double seconds);

private:
    void endLine();

    ActivityLog& m_log;
    std::FILE* m_terminal; // null: no updating line
    QElapsedTimer m_load;
    qint64 m_lastShown = -1;
    bool m_lineOpen = false;
};

} // namespace sentinora
