#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace sentinora {

class OperationalLog;
class TfrmSentinora;

// One line per thing the settings file holds that the agent does not
// understand (SettingsCheck), with what it uses instead.
QStringList settingsProblems(const QString& settingsFile);
// The agent's first operational lines, before start-up: its version, the
// settings file and what in it is not understood.
void writeProgramLines(OperationalLog& ops, const QString& settingsFile);
// After start-up: the server and database it connected to (or why not), the
// next due time of each job that runs by itself (JobScheduler::nextDue), and
// whether the support downloads are switched off.
void writeStartupLines(OperationalLog& ops, TfrmSentinora& frm, const QDateTime& now);

} // namespace sentinora
