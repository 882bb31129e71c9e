#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

namespace sentinora {

// How the test of an archive went.
enum class ArchiveTest { Untested, Good, Bad };

// Tests archives with the archiver's own test (Archiver::testArguments):
// 7-Zip for ".7z", RAR for ".rar", found on the PATH. A test reads the
// whole archive, so each runs within a time limit; with `reuse`, a result
// is kept and given again while the archive's size and modification time
// stay the same (the agent's hourly age alarm tests each archive once).
class ArchiveCheck
{
public:
    explicit ArchiveCheck(int limitMs = 120000, bool reuse = false);

    ArchiveTest test(const QString& path, QString& detail);

private:
    struct Result
    {
        qint64 size = 0;
        QDateTime modified;
        ArchiveTest test = ArchiveTest::Untested;
        QString detail;
    };
    int m_limitMs;
    bool m_reuse;
    QHash<QString, Result> m_results;
};

} // namespace sentinora
