#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace sentinora {

class OperationalLog;
class TfrmSentinora;

// The agent's first operational lines, before start-up: its version and the
// settings file.
void writeProgramLines(OperationalLog& ops, const QString& settingsFile);
// After start-up: the server and database it connected to (or why not), the
// next due time of each job that runs by itself (JobScheduler::nextDue), and
// whether the support downloads are switched off.
void writeStartupLines(OperationalLog& ops, TfrmSentinora& frm, const QDateTime& now);

} // namespace sentinora
