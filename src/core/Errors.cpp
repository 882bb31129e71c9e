#include "Errors.h"

namespace sentinora {

bool DbError::isConnectionLost(int nativeCode) noexcept
{
    // CR_SERVER_GONE_ERROR, CR_SERVER_LOST, CR_SERVER_LOST_EXTENDED
    return nativeCode == 2006 || nativeCode == 2013 || nativeCode == 2055;
}

} // namespace sentinora
