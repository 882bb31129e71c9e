/*
 * Forwards each Progress call unchanged to the borrowed QProgressBar, with the position becoming
 * the bar's value.
 */
#include "GaugeProgress.h"

#include <QProgressBar>

namespace sentinora {

void GaugeProgress::setVisible(bool visible)
{
    m_bar.setVisible(visible);
}

void GaugeProgress::setRange(int minimum, int maximum)
{
    m_bar.setRange(minimum, maximum);
}

void GaugeProgress::setPosition(int position)
{
    m_bar.setValue(position);
}

} // namespace sentinora
