#pragma once

#include <QString>

namespace sentinora {

class IniFile;
class SettingsCheck;

// [Monitoramento] of the settings file: what the agent tells the shop's
// monitoring.
//   Metricas      folder where the agent keeps sentinora.prom for the node
//                 exporter's text-file collector (empty: no metrics file)
//   Aviso         heartbeat address pinged at the start and end of each
//                 backup pass (empty: none); https, or http to an address of
//                 a private network or of this machine
//   AvisoTarefas  sim: every job is pinged, not only the backup pass
//   CA            extra CA bundle that verifies the heartbeat's server
//                 (empty: the system's list)
struct MonitorSettings
{
    static inline const QString section = QStringLiteral("Monitoramento");

    QString metricsFolder;
    QString heartbeatUrl; // empty also when the one in the file cannot be used
    bool heartbeatEveryJob = false;
    QString caFile;

    static MonitorSettings read(const IniFile& ini);
    static MonitorSettings readFile(const QString& settingsFile);
    static void describe(SettingsCheck& check);

    // Why `folder` cannot take the metrics file (not an absolute path);
    // empty when it can.
    static QString folderProblem(const QString& folder);
    // Why `url` cannot be pinged: not https, or plain http to an address
    // outside the private networks and this machine (a host name other than
    // "localhost" could lead anywhere); empty when it can.
    static QString urlProblem(const QString& url);
    // `url` without its path, query and user: the heartbeat's address is a
    // secret of the shop (whoever knows it can ping in its name).
    static QString shownUrl(const QString& url);
};

} // namespace sentinora
