#pragma once

namespace sentinora {

// The two alerts the backup cycle raises: the disk-space check and the mail
// that says the backups stopped. The mail subsystem implements them; the
// window's controller and sentinoractl hand their implementation to the cycle.
class BackupAlerts
{
public:
    virtual ~BackupAlerts() = default;
    // Measures drive C:, logs its free and used space and mails an alert
    // when it is too full.
    virtual void EspacoEmDisco() = 0;
    // Mails the alert "Backup sem ser executado".
    virtual void EnviaEmailFaltaArquivo() = 0;
};

} // namespace sentinora
