#include "StartupLines.h"

#include "OperationalLog.h"
#include "TfrmSentinora.h"
#include "core/BuildInfo.h"
#include "offsite/OffsiteJobs.h"
#include "offsite/RemoteSettings.h"
#include "support/SupportFiles.h"

namespace sentinora {
namespace {

QString serverText(const Connection& db)
{
    const ConnectionSettings& c = db.settings();
    const QString where =
        c.socket.isEmpty() ? QStringLiteral("porta %1").arg(c.port) : QStringLiteral("socket ") + c.socket;
    return QStringLiteral("servidor %1 (%2), banco %3").arg(c.server, where, db.database());
}

} // namespace

void writeProgramLines(OperationalLog& ops, const QString& settingsFile)
{
    ops.info(QStringLiteral("Sentinora ") + buildinfo::version());
    ops.info(QStringLiteral("Configuração: ") + settingsFile);
}

void writeStartupLines(OperationalLog& ops, TfrmSentinora& frm, const QDateTime& now)
{
    Connection& db = frm.UniConnection1();
    if (db.isOpen())
        ops.info(QStringLiteral("Conectado: ") + serverText(db));
    else if (frm.isTerminating())
        ops.error(QStringLiteral("Sem conexão na partida: ") + serverText(db));
    else
        ops.warning(QStringLiteral("Sem conexão na partida (nenhum sys.txt com \"localhost\"): ") +
                    serverText(db));
    if (frm.isTerminating())
        return;
    for (const DueJob& job : frm.scheduler().nextDue(now)) {
        const QString when = job.due.isValid() ? job.due.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                               : QStringLiteral("não agendada");
        ops.info(QStringLiteral("Próxima execução de %1: %2").arg(job.name, when));
    }
    // Said once here: the support-file check and the watchdog then stay silent.
    if (!SupportFiles::downloadsEnabled(frm.context().settings.download))
        ops.info(QStringLiteral("Downloads de suporte desligados: [Download] Endereco vazio"));
    ops.info(offsiteStartupLine(RemoteSettings::readFile(frm.schedule().iniPath())));
}

} // namespace sentinora
