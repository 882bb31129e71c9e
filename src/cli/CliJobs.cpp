#include "CliJobs.h"

#include "CliSession.h"
#include "core/WindowTimer.h"
#include "mail/AlertMails.h"
#include "mail/MailQueue.h"
#include "mail/PlainAlertMemo.h"
#include "mail/SmtpSender.h"

namespace sentinora {
namespace {

void conectar(CliSession& session)
{
    printLine(stdout, QStringLiteral("Servidor: ") + session.db().server());
    printLine(stdout, QStringLiteral("Banco: ") + session.db().database());
}

QString passSummary(const MailPassResult& result)
{
    switch (result.stop) {
    case MailPassResult::Stop::NoInternet:
        return QStringLiteral("Sem conexão com a Internet: nada enviado");
    case MailPassResult::Stop::NoCompanyEmail:
        return QStringLiteral("E-mail da empresa ausente ou curto demais: nada enviado");
    case MailPassResult::Stop::EmptyQueue:
        return QStringLiteral("Nenhum e-mail pendente");
    case MailPassResult::Stop::Done:
        break;
    }
    QString text =
        QStringLiteral("E-mails enviados: %1; não enviados: %2").arg(result.sent).arg(result.failed);
    if (result.unmarked > 0)
        text += QStringLiteral("; enviados sem marcar: %1").arg(result.unmarked);
    return text;
}

// One pass of the mail queue, as tmEmail would start it.
void email(CliSession& session)
{
    SmtpSender sender(session.settings().mail);
    WindowTimer tmEmail(600000, true);
    MailQueue queue;
    printLine(stdout, passSummary(queue.EnviaEmail(session.context(), sender, tmEmail)));
}

void disco(CliSession& session)
{
    SmtpSender sender(session.settings().mail);
    PlainAlertMemo memo2;
    EspacoEmDisco(session.context(), sender, memo2);
}

} // namespace

const std::vector<CliJob>& cliJobs()
{
    static const std::vector<CliJob> jobs{
        {QStringLiteral("conectar"), QStringLiteral("conecta e mostra o servidor e o banco em uso"),
         conectar},
        {QStringLiteral("email"), QStringLiteral("envia os e-mails pendentes de cademail (uma passada)"),
         email},
        {QStringLiteral("disco"), QStringLiteral("confere o espaço em disco e envia o alerta se preciso"),
         disco},
    };
    return jobs;
}

} // namespace sentinora
