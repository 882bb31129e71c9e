/*
 * Writes the agent's first operational lines. Before start-up it writes the version, the settings
 * file and every value the settings check rejects. After start-up it writes the connection result,
 * any shutdown-hour problem, each scheduled job's next due time, whether support downloads are
 * off, and the off-site copy line. The settings check is built from each settings type's describe
 * plus the local description of [Remoto], then run over the loaded file.
 */
#include "StartupLines.h"

#include "OperationalLog.h"
#include "TfrmSentinora.h"
#include "config/BackupSchedule.h"
#include "config/IniFile.h"
#include "config/MonitorSettings.h"
#include "config/Settings.h"
#include "config/SettingsCheck.h"
#include "core/BuildInfo.h"
#include "offsite/OffsiteJobs.h"
#include "offsite/RemoteSettings.h"
#include "support/SupportFiles.h"
#include "verify/VerifySettings.h"

#include <QFileInfo>
#include <limits>
#include <utility>

namespace sentinora {
namespace {

QString serverText(const Connection& db)
{
    const ConnectionSettings& c = db.settings();
    // For example, an empty socket and port 3306 give "servidor db1 (porta 3306), banco
    // <database>", and a set socket replaces the port.
    const QString where =
        c.socket.isEmpty() ? QStringLiteral("porta %1").arg(c.port) : QStringLiteral("socket ") + c.socket;
    return QStringLiteral("servidor %1 (%2), banco %3").arg(c.server, where, db.database());
}

// [Remoto]: what RemoteSettings::read makes of each value, judged by
// reading the value alone.
void describeRemote(SettingsCheck& check)
{
    const QString section = QStringLiteral("Remoto");
    const RemoteSettings defaults;
    // These four keys take any text, so none of them is ever reported.
    check.addText(section, {QStringLiteral("Repositorio"), QStringLiteral("SenhaArquivo"),
                            QStringLiteral("Ambiente"), QStringLiteral("Ssh")});
    // A value parseLimit does not turn into a positive time is reported with the default in whole
    // minutes, for example a limitMs of 5400000 as 90.
    check.add(section, QStringLiteral("Limite"), [defaults](const QString& value) -> QString {
        if (RemoteSettings::parseLimit(value) > 0)
            return {};
        return QStringLiteral("não é um tempo (90, 90min, 2h, 30s); usado o padrão de %1 min")
            .arg(defaults.limitMs / 60000);
    });
    // Each count must be an integer from 0 to the largest int, with the matching RemoteSettings
    // default named as the fallback.
    for (const auto& [key, fallback] : {std::pair{QStringLiteral("Diarios"), defaults.daily},
                                        std::pair{QStringLiteral("Semanais"), defaults.weekly},
                                        std::pair{QStringLiteral("Mensais"), defaults.monthly}})
        check.add(section, key, SettingsCheck::integer(0, std::numeric_limits<int>::max(), fallback));
    check.add(section, QStringLiteral("Desligado"), [](const QString& value) -> QString {
        // Compared after trimming and lower-casing, so " SIM " and an empty value both pass.
        const QString v = value.trimmed().toLower();
        if (v.isEmpty() || v == u"sim" || v == u"s" || v == u"1" || v == u"nao" || v == u"não" || v == u"n" ||
            v == u"0")
            return {};
        return QStringLiteral("não é sim nem não; a cópia externa segue ligada");
    });
    check.add(section, QStringLiteral("Verificar"), [defaults](const QString& value) -> QString {
        // The value is checked by a round trip: read alone through RemoteSettings::read, it passes
        // only when checkShare comes back unchanged, so a value the reader rewrites or replaces
        // with the default is reported.
        IniFile alone({});
        alone.setValue(QStringLiteral("Remoto"), QStringLiteral("Verificar"), value);
        if (RemoteSettings::read(alone).checkShare == value)
            return {};
        return QStringLiteral("não é uma porcentagem (5%) nem uma fração (1/10); usado o padrão ") +
               defaults.checkShare;
    });
}

} // namespace

QStringList settingsProblems(const QString& settingsFile)
{
    // A missing or unreadable settings file yields no problem lines at all.
    if (!QFileInfo(settingsFile).isReadable())
        return {};
    IniFile ini(settingsFile);
    ini.load();
    SettingsCheck check;
    Settings::describe(check);
    BackupSchedule::describe(check);
    VerifySettings::describe(check);
    MonitorSettings::describe(check);
    describeRemote(check);
    return check.problems(ini);
}

void writeProgramLines(OperationalLog& ops, const QString& settingsFile)
{
    ops.info(QStringLiteral("Sentinora ") + buildinfo::version());
    ops.info(QStringLiteral("Configuração: ") + settingsFile);
    for (const QString& problem : settingsProblems(settingsFile))
        ops.warning(problem);
}

void writeStartupLines(OperationalLog& ops, TfrmSentinora& frm, const QDateTime& now)
{
    Connection& db = frm.UniConnection1();
    // Three cases: an open connection is info; no connection while terminating is an error, after
    // which nothing more is written; any other failure is a warning.
    if (db.isOpen())
        ops.info(QStringLiteral("Conectado: ") + serverText(db));
    else if (frm.isTerminating())
        ops.error(QStringLiteral("Sem conexão na partida: ") + serverText(db));
    else
        ops.warning(QStringLiteral("Sem conexão na partida (nenhum sys.txt com \"localhost\"): ") +
                    serverText(db));
    if (frm.isTerminating())
        return;
    if (!frm.shutdownHourProblem().isEmpty())
        ops.warning(frm.shutdownHourProblem());
    for (const DueJob& job : frm.scheduler().nextDue(now)) {
        // A job with no valid due time is listed as "não agendada" rather than left out.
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
