#include "JobServices.h"

#include <QCoreApplication>

namespace sentinora {

void EventLoopYield::breathe()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace sentinora
