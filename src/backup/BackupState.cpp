/*
 * Hooks the archiver's finished signal so that a failed packing writes one line, archive then
 * detail, to the activity log and to the reporter when given.
 */
#include "BackupState.h"

#include "core/ActivityLog.h"
#include "core/JobServices.h"

namespace sentinora {

BackupState::BackupState(ActivityLog& log, Reporter* failures)
{
    // With the log as context object, Qt drops this connection if the log is destroyed first.
    QObject::connect(&m_archiver, &Archiver::finished, &log,
                     [&log, failures](const QString& archive, bool succeeded, const QString& detail) {
                         if (succeeded)
                             return;
                         const QString line =
                             QStringLiteral("Erro ao compactar arquivo: ") + archive + u' ' + detail;
                         log.append(line);
                         if (failures)
                             failures->record(line);
                     });
}

} // namespace sentinora
