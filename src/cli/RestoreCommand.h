#pragma once

#include <QString>
#include <QStringList>

class QCommandLineParser;

namespace sentinora {

class CliSession;
class SettingsLocation;

// `sentinoractl restaurar BANCO [--de CARIMBO|ARQUIVO] [--como NOME]
// [--substituir] [--sim]`: a backup back into the server (DatabaseRestore),
// while it holds the backup folder and the stock run (RestoreLock). Returns
// 0 restored, 1 failed with nothing changed, 2 usage or settings.
int runRestaurar(const SettingsLocation& settingsFile, const QCommandLineParser& parser,
                 const QStringList& arguments);

// Every command's start, once connected: a table swap that a kill or a
// power cut left half-way is finished (its tables had moved) or undone
// (they had not), with one line saying which; a failure is one error line
// and the journal stays for the next command. `restoreLockHeld`: the
// caller holds RestoreLock; otherwise it is taken here, and a swap under
// way in another process is left alone.
void finishInterruptedSwap(CliSession& session, bool restoreLockHeld = false);

// Its options, for sentinoractl's one parser.
void addRestoreOptions(QCommandLineParser& parser);

// Its line in sentinoractl's list of jobs.
QString restaurarSummary();

} // namespace sentinora
