#pragma once

#include "backup/BackupAlerts.h"

namespace sentinora {

class AlertMemo;
class MailSender;
struct JobContext;

// The backup cycle's alerts as the mail subsystem sends them.
class MailBackupAlerts final : public BackupAlerts
{
public:
    MailBackupAlerts(JobContext& ctx, MailSender& sender, AlertMemo& memo2)
        : m_ctx(ctx), m_sender(sender), m_memo2(memo2)
    {
    }
    void EspacoEmDisco() override;
    void EnviaEmailFaltaArquivo() override;

private:
    JobContext& m_ctx;
    MailSender& m_sender;
    AlertMemo& m_memo2;
};

} // namespace sentinora
