#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace sentinora {

class OperationalLog;
class TfrmSentinora;

// One job the agent will run by itself, and when it is next due.
struct DueJob
{
    QString name;
    QDateTime due; // invalid: not due by itself (no shutdown hour)
};

// When each timer's job is next due, counted from `now` just after start-up:
// the timers were armed then, the branch stock waits for the next 06:00 and
// the shutdown for the hour of desliga.txt.
QList<DueJob> nextDueJobs(TfrmSentinora& frm, const QDateTime& now);

// The agent's first operational lines, before start-up: its version and the
// settings file.
void writeProgramLines(OperationalLog& ops, const QString& settingsFile);
// After start-up: the server and database it connected to (or why not), the
// next due time of each timer's job, and whether the support downloads are
// switched off.
void writeStartupLines(OperationalLog& ops, TfrmSentinora& frm, const QDateTime& now);

} // namespace sentinora
