#pragma once

#include "StopRegistry.h"

namespace sentinora {

// One entry of the StopRegistry for as long as this object lives: a file or
// folder removed, or a child ended, if the program is stopped by a signal
// meanwhile. Movable, not copyable; an empty guard holds nothing.
class StopGuard
{
public:
    StopGuard() = default;
    ~StopGuard();
    StopGuard(StopGuard&& other) noexcept;
    StopGuard& operator=(StopGuard&& other) noexcept;
    StopGuard(const StopGuard&) = delete;
    StopGuard& operator=(const StopGuard&) = delete;

    static StopGuard file(const QString& path) { return StopGuard(StopRegistry::addFile(path)); }
    static StopGuard folder(const QString& path) { return StopGuard(StopRegistry::addFolder(path)); }
    static StopGuard child(qint64 pid, const QString& name)
    {
        return StopGuard(StopRegistry::addChild(pid, name));
    }

private:
    explicit StopGuard(StopRegistry::Id id) : m_id(id) {}

    StopRegistry::Id m_id = 0;
};

} // namespace sentinora
