#pragma once

#include <QString>
#include <QStringList>

namespace sentinora {

class AlertMemo;
class MailSender;
struct JobContext;

// The backup-problem alert: to the alert recipients with the alerts' sender,
// the subject "Backup com problema: " + the database, the lines saying what
// is wrong, then the company block. Nothing without Internet. Returns
// whether it went out; why not is on the activity log.
bool sendBackupProblem(JobContext& ctx, MailSender& sender, AlertMemo& memo2, const QString& database,
                       const QStringList& lines);

} // namespace sentinora
