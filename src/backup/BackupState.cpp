#include "BackupState.h"

#include "core/ActivityLog.h"

namespace sentinora {

BackupState::BackupState(ActivityLog& log)
{
    QObject::connect(&m_archiver, &Archiver::finished, &log,
                     [&log](const QString& archive, bool succeeded, const QString& detail) {
                         if (!succeeded)
                             log.append(QStringLiteral("Erro ao compactar arquivo: ") + archive + u' ' +
                                        detail);
                     });
}

} // namespace sentinora
