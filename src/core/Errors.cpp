#include "Errors.h"

namespace sentinora {

bool DbError::connectionLost() const noexcept
{
    // CR_SERVER_GONE_ERROR, CR_SERVER_LOST, CR_SERVER_LOST_EXTENDED
    return m_nativeCode == 2006 || m_nativeCode == 2013 || m_nativeCode == 2055;
}

} // namespace sentinora
