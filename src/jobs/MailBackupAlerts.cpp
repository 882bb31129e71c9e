#include "MailBackupAlerts.h"

#include "mail/AlertMails.h"

namespace sentinora {

void MailBackupAlerts::EspacoEmDisco()
{
    sentinora::EspacoEmDisco(m_ctx, m_sender, m_memo2);
}

void MailBackupAlerts::EnviaEmailFaltaArquivo()
{
    sentinora::EnviaEmailFaltaArquivo(m_ctx, m_sender, m_memo2);
}

} // namespace sentinora
