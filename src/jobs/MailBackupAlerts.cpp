/*
 * Forwards the BackupAlerts calls to the mail functions of the same names, with the context,
 * sender and memo given at construction.
 */
#include "MailBackupAlerts.h"

#include "backup/BackupFiles.h"
#include "core/JobContext.h"
#include "mail/AlertMails.h"

namespace sentinora {

void MailBackupAlerts::EspacoEmDisco()
{
    sentinora::EspacoEmDisco(m_ctx, m_sender, m_memo2, watchedDisks(m_ctx.paths));
}

void MailBackupAlerts::EnviaEmailFaltaArquivo()
{
    sentinora::EnviaEmailFaltaArquivo(m_ctx, m_sender, m_memo2);
}

} // namespace sentinora
