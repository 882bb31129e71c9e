/*
 * Classifies database client error codes and turns any exception into the text an operator reads.
 */
#include "Errors.h"

namespace sentinora {

bool DbError::isConnectionLost(int nativeCode) noexcept
{
    // CR_SERVER_GONE_ERROR, CR_SERVER_LOST, CR_SERVER_LOST_EXTENDED
    return nativeCode == 2006 || nativeCode == 2013 || nativeCode == 2055;
}

QString errorText(const std::exception& error)
{
    // An Error keeps its original QString; what() holds only its converted bytes.
    if (const auto* own = dynamic_cast<const Error*>(&error))
        return own->message();
    return QString::fromLocal8Bit(error.what());
}

} // namespace sentinora
