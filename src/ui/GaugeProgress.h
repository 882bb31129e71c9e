#pragma once

#include "core/JobServices.h"

class QProgressBar;

namespace sentinora {

// A job's progress shown on one of the window's progress bars (Gauge1, pb).
class GaugeProgress final : public Progress
{
public:
    explicit GaugeProgress(QProgressBar& bar) : m_bar(bar) {}

    void setVisible(bool visible) override;
    void setRange(int minimum, int maximum) override;
    void setPosition(int position) override;

private:
    QProgressBar& m_bar;
};

} // namespace sentinora
