/*
 * Keeps, in one section of the shared state file, the time each database was first seen, and
 * answers whether a database is still within its backup limit. record reads the section and takes
 * the file's lock only when some listed database is missing, adding it with the given time and
 * keeping any time already there. watch wraps record so that a write failure is logged and the
 * last readable times are used. of and isNew then work on the returned map alone.
 */
#include "FirstSeen.h"

#include "ActivityLog.h"
#include "Errors.h"
#include "StateSection.h"

#include <QJsonObject>

namespace sentinora {
namespace {

QHash<QString, QDateTime> timesOf(const QJsonObject& section)
{
    QHash<QString, QDateTime> seen;
    for (auto it = section.begin(); it != section.end(); ++it) {
        const QDateTime time = QDateTime::fromString(it.value().toString(), Qt::ISODate);
        // Entries that are not ISO dates are dropped, so of() treats them as never recorded.
        if (time.isValid())
            seen.insert(it.key(), time);
    }
    return seen;
}

} // namespace

const QString FirstSeen::section = QStringLiteral("vistoDesde");

QHash<QString, QDateTime> FirstSeen::read(const QString& stateFile)
{
    return timesOf(readStateSection(stateFile, section));
}

QHash<QString, QDateTime> FirstSeen::record(const QString& stateFile, const QStringList& databases,
                                            const QDateTime& now)
{
    QHash<QString, QDateTime> seen = read(stateFile);
    QStringList unseen;
    for (const QString& name : databases) {
        if (!seen.contains(name))
            unseen.append(name);
    }
    // All are recorded already, so nothing is written and no lock is taken.
    if (unseen.isEmpty())
        return seen;
    updateStateSection(stateFile, section, [&](QJsonObject& state) {
        for (const QString& name : std::as_const(unseen)) {
            // Another program may have recorded it meanwhile: the earlier time stays.
            if (!state.contains(name))
                state.insert(name, now.toString(Qt::ISODate));
        }
        // Refreshed from the section as it will be written, including times other programs added.
        seen = timesOf(state);
    });
    return seen;
}

void FirstSeen::restore(const QString& stateFile, const QHash<QString, QDateTime>& times)
{
    updateStateSection(stateFile, section, [&](QJsonObject& state) {
        for (auto it = times.begin(); it != times.end(); ++it) {
            if (!state.contains(it.key()) && it.value().isValid())
                state.insert(it.key(), it.value().toString(Qt::ISODate));
        }
    });
}

QHash<QString, QDateTime> FirstSeen::watch(const QString& stateFile, const QStringList& databases,
                                           const QDateTime& now, ActivityLog& log)
{
    try {
        return record(stateFile, databases, now);
    } catch (const Error& error) {
        log.appendFailure(error.message());
        return read(stateFile);
    }
}

QDateTime FirstSeen::of(const QHash<QString, QDateTime>& seen, const QString& database, const QDateTime& now)
{
    const QDateTime time = seen.value(database);
    // A time after now (a clock set back) counts from now.
    return time.isValid() && time <= now ? time : now;
}

bool FirstSeen::isNew(const QHash<QString, QDateTime>& seen, const QString& database, const QDateTime& now,
                      int limitHours)
{
    // Example: first seen 30 hours ago with limitHours 24 gives 108000 seconds, more than 86400,
    // so it is not new. A database never recorded counts from now (0 seconds), so it is new.
    return of(seen, database, now).secsTo(now) <= qint64(limitHours) * 3600;
}

} // namespace sentinora
