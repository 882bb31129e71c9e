#pragma once

#include <QString>
#include <QStringList>

class QCommandLineParser;

namespace sentinora {

class SettingsLocation;

// `sentinoractl restaurar BANCO [--de CARIMBO|ARQUIVO] [--como NOME]
// [--substituir] [--sim]`: a backup back into the server (DatabaseRestore),
// while it holds the backup folder and the stock run (RestoreLock). Returns
// 0 restored, 1 failed with nothing changed, 2 usage or settings.
int runRestaurar(const SettingsLocation& settingsFile, const QCommandLineParser& parser,
                 const QStringList& arguments);

// Its options, for sentinoractl's one parser.
void addRestoreOptions(QCommandLineParser& parser);

// Its line in sentinoractl's list of jobs.
QString restaurarSummary();

} // namespace sentinora
