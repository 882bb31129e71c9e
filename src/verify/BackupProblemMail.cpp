/*
 * Builds the backup-problem mail in the alert memo and sends it, leaving the text in the memo
 * afterwards. The Internet test comes first, so when it fails nothing is read from the database
 * and the memo is left untouched.
 */
#include "BackupProblemMail.h"

#include "config/Settings.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/JobContext.h"
#include "db/Company.h"
#include "mail/AlertBody.h"
#include "mail/AlertMemo.h"
#include "mail/MailHeaders.h"
#include "mail/MailSender.h"
#include "mail/MailSetup.h"
#include "system/Platform.h"

namespace sentinora {

bool sendBackupProblem(JobContext& ctx, MailSender& sender, AlertMemo& memo2, const QString& database,
                       const QStringList& lines)
{
    const QString subject = QStringLiteral("Backup com problema: ") + database;
    if (!ctx.platform.detectInternet()) {
        ctx.log.append(QStringLiteral("Sem Internet: alerta não enviado: ") + subject,
                       ActivityLog::Priority::Warning);
        return false;
    }
    try {
        const Company company = Company::read(ctx.db);
        MailMessage message = ConfiguraEmail2(ctx.settings.mail);
        // The memo is cleared only after the company row and the mail setup were read, so a
        // failure there leaves the previous alert on view.
        memo2.clear();
        for (const QString& line : lines)
            memo2.appendLine(line);
        // A line of spaces separates the problem lines from the company block.
        memo2.appendLine(QStringLiteral("     "));
        for (const QString& line : companyBlock(company, ctx.clock.now(), ctx.formats))
            memo2.appendLine(line);
        message.subject = subject;
        message.recipients = splitRecipients(alertRecipients(ctx.settings.mail));
        message.fromName = alertSenderName(company);
        message.body = memo2.text();
        stampMail(message, ctx.clock.now());
        // Any Error from reading, building or sending is caught below, logged as a failure and
        // returned as false.
        sender.send(message);
        return true;
    } catch (const Error& error) {
        ctx.log.appendFailure(QStringLiteral("Alerta não enviado (") + subject + QStringLiteral("): ") +
                              error.message());
        return false;
    }
}

} // namespace sentinora
