#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

namespace sentinora {

class ActivityLog;

// When the agent first saw each database, in the state file ("vistoDesde"):
// a database that has no backup yet counts as late only once the agent has
// watched it longer than the backup limit, so a fresh installation, or a
// database made yesterday, does not raise alarms before its first backup was
// even due.
class FirstSeen
{
public:
    // The times recorded in `stateFile`, by database; empty when none.
    static QHash<QString, QDateTime> read(const QString& stateFile);
    // Records `now` for each of `databases` not seen before and returns
    // every recorded time. Throws Error when the file cannot be written.
    static QHash<QString, QDateTime> record(const QString& stateFile, const QStringList& databases,
                                            const QDateTime& now);

    // Records the given times of databases not recorded yet (a rebuilt
    // state: a database's oldest backup shows it was watched since then).
    // Throws Error when the file cannot be written.
    static void restore(const QString& stateFile, const QHash<QString, QDateTime>& times);

    // record(), for a check that goes on when the file cannot be written:
    // the failure goes to `log` and the times already recorded are returned,
    // so the others count as seen just now.
    static QHash<QString, QDateTime> watch(const QString& stateFile, const QStringList& databases,
                                           const QDateTime& now, ActivityLog& log);

    // When `database` was first seen: `now` for one never recorded.
    static QDateTime of(const QHash<QString, QDateTime>& seen, const QString& database, const QDateTime& now);

    // Whether a database without any backup is still new: watched for at
    // most `limitHours`, so its first backup was not even due yet. Past
    // that, having no backup is a failure.
    static bool isNew(const QHash<QString, QDateTime>& seen, const QString& database, const QDateTime& now,
                      int limitHours);

    static const QString section;
};

} // namespace sentinora
