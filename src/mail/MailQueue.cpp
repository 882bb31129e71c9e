#include "MailQueue.h"

#include "MailHeaders.h"
#include "MailSender.h"
#include "MailSetup.h"
#include "config/Settings.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/JobContext.h"
#include "core/JobServices.h"
#include "core/TextHelpers.h"
#include "db/Company.h"
#include "system/Platform.h"

#include <QCryptographicHash>
#include <QScopeGuard>
#include <algorithm>

namespace sentinora {
namespace {

// The company e-mail switches the sender on; shorter than this, it is off.
constexpr qsizetype minimumCompanyEmail = 5;

// A column of the row as text; a column the table lacks reads as empty.
QString field(const ResultSet& rows, int row, const QString& name)
{
    for (const QString& column : rows.columns()) {
        if (column.compare(name, Qt::CaseInsensitive) == 0)
            return rows.value(row, column).toString();
    }
    return {};
}

QByteArray fingerprint(const QStringList& texts)
{
    return QCryptographicHash::hash(texts.join(QChar(0)).toUtf8(), QCryptographicHash::Sha256);
}

// The pass's session ends with the pass; a failing QUIT changes nothing.
void closeQuietly(MailSender& sender)
{
    try {
        sender.close();
    } catch (...) {
    }
}

// A mail that did not go, or went without its mark, is logged and recorded:
// sentinoractl then ends with status 1, while the agent goes on as before.
void failed(JobContext& ctx, const QString& line)
{
    ctx.log.appendFailure(line);
    ctx.reporter.record(line);
}

} // namespace

SqlLines MailQueue::pendingStatement()
{
    return {QStringLiteral("select * from cademail where Enviado='N'"),
            QStringLiteral("having LENGTH(trim(Mensagem))>50")};
}

SqlLines MailQueue::markSentStatement(const QString& codEmail)
{
    return {QStringLiteral("update cademail set enviado='S'"), QStringLiteral(" ,DtEnvio=CURRENT_TIMESTAMP"),
            QStringLiteral(" where CodEmail=") + SoNumeros(codEmail)};
}

SqlLines MailQueue::shortTextStatement()
{
    return {QStringLiteral("select count(*) from cademail where Enviado='N'"),
            QStringLiteral(" and coalesce(LENGTH(trim(Mensagem)),0)<=50")};
}

MailPassResult MailQueue::sendPending(JobContext& ctx, MailSender& sender)
{
    MailPassResult result;
    try {
        pass(ctx, sender, result);
    } catch (...) {
        closeQuietly(sender);
        throw;
    }
    closeQuietly(sender);
    return result;
}

void MailQueue::pass(JobContext& ctx, MailSender& sender, MailPassResult& result)
{
    if (!ctx.platform.detectInternet()) {
        result.stop = MailPassResult::Stop::NoInternet;
        return;
    }
    if (Company::read(ctx.db).email.trimmed().size() < minimumCompanyEmail) {
        result.stop = MailPassResult::Stop::NoCompanyEmail;
        return;
    }
    const ResultSet rows = ctx.db.query(pendingStatement());
    const QString database = ctx.db.database();
    QList<Unmarked> stillUnmarked;
    bool sending = true; // false once a failure ended the sends of this pass
    for (int row = 0; row < rows.rowCount(); ++row) {
        const QString code = SoNumeros(field(rows, row, QStringLiteral("CodEmail")));
        MailMessage message = ConfiguraEmail(ctx.settings.mail, field(rows, row, QStringLiteral("usuario")));
        message.recipients = splitRecipients(field(rows, row, QStringLiteral("destinatario")));
        message.subject = field(rows, row, QStringLiteral("assunto"));
        message.body = field(rows, row, QStringLiteral("mensagem"));
        const Unmarked self{database, code,
                            fingerprint({field(rows, row, QStringLiteral("destinatario")), message.subject,
                                         message.body, message.fromName})};

        const bool sentBefore = std::any_of(m_unmarked.cbegin(), m_unmarked.cend(), [&](const Unmarked& u) {
            return u.database == self.database && u.code == self.code && u.fingerprint == self.fingerprint;
        });
        if (!sentBefore) {
            // Blank text has nothing to send; the row stays pending rather
            // than being marked as a mail that never left.
            if (message.body.trimmed().isEmpty()) {
                ++result.skipped;
                continue;
            }
            if (!sending) {
                ++result.notTried;
                continue;
            }
            if (const QString unfit = unfitRecipient(field(rows, row, QStringLiteral("destinatario")));
                !unfit.isEmpty()) {
                failed(
                    ctx,
                    QStringLiteral("E-mail %1 não enviado: destinatário inválido: \"%2\"").arg(code, unfit));
                ++result.failed;
                continue;
            }
            const SendOutcome outcome = sendRow(ctx, sender, code, message);
            if (outcome != SendOutcome::Sent) {
                ++result.failed;
                sending = outcome == SendOutcome::Failed;
                continue;
            }
            ++result.sent;
        }
        // Also after a failure that ended the sends: a mail that went out in
        // an earlier pass only waits for its mark.
        if (!markSent(ctx, code)) {
            stillUnmarked.append(self);
            ++result.unmarked;
        }
    }
    try {
        result.skipped += ctx.db.query(shortTextStatement()).value(0, 0).toInt();
    } catch (const DbError&) {
        // Only a figure for the summary; the pass itself is done.
    }
    if (rows.isEmpty())
        result.stop = MailPassResult::Stop::EmptyQueue;
    // What is no longer pending in this database was marked by now, or removed.
    m_unmarked.removeIf([&](const Unmarked& u) { return u.database == database; });
    m_unmarked += stillUnmarked;
}

MailQueue::SendOutcome MailQueue::sendRow(JobContext& ctx, MailSender& sender, const QString& code,
                                          MailMessage& message)
{
    try {
        stampMail(message, ctx.clock.now());
        sender.send(message);
        return SendOutcome::Sent;
    } catch (const MailError& error) {
        if (error.failure() == MailFailure::Unconfirmed) {
            failed(ctx, QStringLiteral("E-mail %1 sem resposta do servidor ao fim do texto; fica pendente "
                                       "(pode ter sido entregue) e os demais ficam para a próxima "
                                       "passagem: %2")
                            .arg(code, error.message()));
        } else if (error.endsPass()) {
            failed(ctx, QStringLiteral("E-mail %1 não enviado; os demais ficam para a próxima passagem: %2")
                            .arg(code, error.message()));
        } else {
            failed(ctx, QStringLiteral("E-mail %1 não enviado: %2").arg(code, error.message()));
        }
        return error.endsPass() ? SendOutcome::EndsPass : SendOutcome::Failed;
    } catch (const std::exception& error) {
        failed(ctx, QStringLiteral("E-mail %1 não enviado: %2").arg(code, errorText(error)));
        return SendOutcome::Failed;
    }
}

bool MailQueue::markSent(JobContext& ctx, const QString& code)
{
    try {
        ctx.db.execute(markSentStatement(code));
        return true;
    } catch (const std::exception& error) {
        failed(ctx, QStringLiteral("E-mail %1 enviado, mas não marcado como enviado: %2")
                        .arg(code, errorText(error)));
        return false;
    }
}

QString passSummary(const MailPassResult& result)
{
    switch (result.stop) {
    case MailPassResult::Stop::NoInternet:
        return QStringLiteral("Sem conexão com a Internet: nada enviado");
    case MailPassResult::Stop::NoCompanyEmail:
        return QStringLiteral("E-mail da empresa ausente ou curto demais: nada enviado");
    case MailPassResult::Stop::EmptyQueue:
        if (result.skipped > 0)
            return QStringLiteral("Nenhum e-mail a enviar; ignorados por texto curto: %1")
                .arg(result.skipped);
        return QStringLiteral("Nenhum e-mail pendente");
    case MailPassResult::Stop::Done:
        break;
    }
    QString text =
        QStringLiteral("E-mails enviados: %1; não enviados: %2").arg(result.sent).arg(result.failed);
    if (result.notTried > 0)
        text += QStringLiteral("; deixados para a próxima passagem: %1").arg(result.notTried);
    if (result.unmarked > 0)
        text += QStringLiteral("; enviados sem marcar: %1").arg(result.unmarked);
    // Never selected by the queue (text of 50 characters or less, or blank).
    if (result.skipped > 0)
        text += QStringLiteral("; ignorados por texto curto: %1").arg(result.skipped);
    return text;
}

} // namespace sentinora
