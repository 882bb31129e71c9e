/*
 * Ties one StopRegistry entry to the guard's lifetime: destruction removes it, and a move hands
 * the id over, leaving the source holding 0.
 */
#include "StopGuard.h"

#include <utility>

namespace sentinora {

StopGuard::~StopGuard()
{
    StopRegistry::remove(m_id);
}

StopGuard::StopGuard(StopGuard&& other) noexcept : m_id(std::exchange(other.m_id, 0)) {}

StopGuard& StopGuard::operator=(StopGuard&& other) noexcept
{
    if (this != &other) {
        StopRegistry::remove(m_id);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

} // namespace sentinora
