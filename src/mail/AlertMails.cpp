/*
 * Checks disk usage and sends the two support alerts, the disk-space alert and the backup alert.
 * EspacoEmDisco runs checkDisk per drive; checkDisk logs free and used space and, above
 * diskAlertAbovePercent, calls EnviaEmailEspacoLivre. Each alert clears memo2, writes its body
 * lines there, appends the company block and hands the result to sendAlert. sendAlert fills
 * recipients, sender name and body, stamps the message, sends it and closes the session. Both
 * entry points do nothing without Internet.
 */
#include "AlertMails.h"

#include "AlertBody.h"
#include "AlertMemo.h"
#include "MailHeaders.h"
#include "MailSender.h"
#include "MailSetup.h"
#include "config/Paths.h"
#include "config/Settings.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/JobContext.h"
#include "core/JobServices.h"
#include "db/Company.h"
#include "system/Platform.h"

namespace sentinora {
namespace {

void appendCompanyBlock(JobContext& ctx, AlertMemo& memo2, const Company& company)
{
    for (const QString& line : companyBlock(company, ctx.clock.now(), ctx.formats))
        memo2.appendLine(line);
}

// Addresses, sender name and body of an alert, then the send over a session
// of its own; a send that fails is the alert's own business: it leaves a line
// in the log and the next backup cycle decides again.
void sendAlert(JobContext& ctx, MailSender& sender, AlertMemo& memo2, MailMessage& message,
               const Company& company)
{
    // The alertRecipients text is split on ";", "," and "|", so each address becomes its own
    // recipient, trimmed and made header-safe.
    message.recipients = splitRecipients(alertRecipients(ctx.settings.mail));
    message.fromName = alertSenderName(company);
    message.body = memo2.text();
    stampMail(message, ctx.clock.now());
    try {
        sender.send(message);
    } catch (const MailError& error) {
        // The failure goes to both the log and the reporter and is not rethrown, so the caller
        // goes on.
        const QString line =
            QStringLiteral("Alerta \"%1\" não enviado: %2").arg(message.subject, error.message());
        ctx.log.appendFailure(line);
        ctx.reporter.record(line);
    }
    // The session is closed after each alert, sent or not; a close error is dropped because the
    // send's outcome is already settled.
    try {
        sender.close();
    } catch (const MailError&) {
    }
}

void checkDisk(JobContext& ctx, MailSender& sender, AlertMemo& memo2, const QString& drive)
{
    DiskSpace disk;
    try {
        disk = ctx.platform.diskSpace(drive);
    } catch (const Error& error) {
        ctx.log.appendFailure(error.message());
        return;
    }
    // usedPercent needs a total above 0, so a zero or negative total logs the drive and skips it.
    if (disk.total <= 0) {
        ctx.log.appendFailure(QStringLiteral("Não foi possível ler o tamanho do disco de ") + drive);
        return;
    }
    const qint64 used = disk.total - disk.free;
    // Sizes are binary gigabytes with at least two integer digits: 5368709120 bytes free reads
    // "05.0".
    ctx.log.append(
        QStringLiteral("Espaço livre: ") + formatNumber(gigabytes(disk.free), 2, 1, false, ctx.formats) +
        QStringLiteral(" Espaço Usado: ") + formatNumber(gigabytes(used), 2, 1, false, ctx.formats));

    const double percent = usedPercent(disk.total, disk.free);
    // Example: 100 GB total and 20 free gives 80, so the alert goes; 25 free gives 75, so it does
    // not.
    if (percent > diskAlertAbovePercent) {
        ctx.log.append(QStringLiteral("Espaço Usado: ") + formatNumber(percent, 2, 0, false, ctx.formats) +
                       QStringLiteral(" %"));
        // Errors while composing, such as an unreadable company row, are logged here so that the
        // remaining drives are still checked.
        try {
            EnviaEmailEspacoLivre(ctx, sender, memo2, disk.total, disk.free, percent);
        } catch (const Error& error) {
            ctx.log.appendFailure(error.message());
        } catch (const std::exception& error) {
            ctx.log.appendFailure(errorText(error));
        }
    }
}

} // namespace

void EspacoEmDisco(JobContext& ctx, MailSender& sender, AlertMemo& memo2, const QStringList& disks)
{
    if (!ctx.platform.detectInternet())
        return;
    // An empty list checks only the filesystem of ctx.paths.root().
    for (const QString& drive : disks.isEmpty() ? QStringList{ctx.paths.root()} : disks)
        checkDisk(ctx, sender, memo2, drive);
}

void EnviaEmailEspacoLivre(JobContext& ctx, MailSender& sender, AlertMemo& memo2, qint64 total, qint64 livre,
                           double percLivre)
{
    Q_UNUSED(percLivre)
    MailMessage message = ConfiguraEmail2(ctx.settings.mail);
    // Cleared first so the body holds this alert alone; memo2 keeps the text afterwards.
    memo2.clear();
    for (const QString& line : diskAlertLines(total, livre, ctx.formats))
        memo2.appendLine(line);
    const Company company = Company::read(ctx.db);
    appendCompanyBlock(ctx, memo2, company);
    message.subject = QStringLiteral("Espaço em Disco do HD");
    sendAlert(ctx, sender, memo2, message, company);
}

void EnviaEmailFaltaArquivo(JobContext& ctx, MailSender& sender, AlertMemo& memo2)
{
    if (!ctx.platform.detectInternet())
        return;
    const Company company = Company::read(ctx.db);
    MailMessage message = ConfiguraEmail2(ctx.settings.mail);
    memo2.clear();
    // The backup alert's body is the company block and nothing else.
    appendCompanyBlock(ctx, memo2, company);
    message.subject = QStringLiteral("Backup sem ser executado");
    sendAlert(ctx, sender, memo2, message, company);
}

} // namespace sentinora
