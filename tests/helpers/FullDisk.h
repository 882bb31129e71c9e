#pragma once

#include <QString>
#include <sys/resource.h>

namespace sentinora::test {

// A folder on a filesystem that fills up, for one test: a small tmpfs
// mounted on it and filled to the last block, or, where the test may not
// mount, a file-size limit of zero bytes for this process (SIGXFSZ
// ignored), under which every write fails much as on a full disk. The
// destructor gives the space back and unmounts.
class FullDisk
{
public:
    // `folder` must exist and be empty; it is still writable until fill().
    explicit FullDisk(QString folder);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // Why neither way can be set up; empty when it can.
    const QString& problem() const { return m_problem; }
    // Leaves no room for a single byte.
    void fill();
    // The system's reason a write fails with once full.
    QString reason() const;
    // Gives the space back (the filler removed, or the limit lifted).
    void makeRoom();

private:
    QString m_folder;
    QString m_problem;
    bool m_mounted = false;
    bool m_limited = false; // the limit is in force
    rlimit m_limit{};
    void (*m_xfsz)(int) = nullptr;
};

} // namespace sentinora::test
