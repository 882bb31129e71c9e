#pragma once

#include <QDateTime>

namespace sentinora {

// Where jobs read the time. Tests stand the clock wherever they need it.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

} // namespace sentinora
