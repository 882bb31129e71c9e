/*
 * Lets a long job run pending window events, but at most once every five milliseconds.
 */
#include "JobServices.h"

#include <QCoreApplication>

namespace sentinora {

void EventLoopYield::breathe()
{
    constexpr qint64 interval = 5; // milliseconds
    if (m_since.isValid() && m_since.elapsed() < interval)
        return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    m_since.start();
}

} // namespace sentinora
