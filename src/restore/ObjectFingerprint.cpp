/*
 * Takes a snapshot of some databases and of the views, routines, events and triggers in them, then
 * lists what differs between two snapshots. read() binds each database name as a parameter and
 * appends the same IN list to five information_schema selects. Each row gives a kind, a schema, an
 * optional name and a '|'-joined definition, and only the SHA-256 of that definition is kept under
 * its key. changesSince() walks both maps to report created, altered and removed keys.
 */
#include "ObjectFingerprint.h"

#include "db/Connection.h"

#include <QCryptographicHash>

namespace sentinora {

ObjectFingerprint ObjectFingerprint::read(Connection& server, const QStringList& databases)
{
    ObjectFingerprint print;
    // An empty list returns an empty snapshot without querying, since " IN ()" would not be a
    // valid list.
    if (databases.isEmpty())
        return print;
    SqlParams params;
    QStringList marks;
    for (const QString& name : databases) {
        // Names are bound as parameters and never spliced into the SQL. With two databases, marks
        // holds ":b0" and ":b1", and among becomes " IN (:b0,:b1)".
        const QString mark = QStringLiteral("b%1").arg(marks.size());
        marks.append(u':' + mark);
        params.append({mark, name});
    }
    // Each select ends with its schema column, so appending among completes its WHERE clause.
    const QString among = QStringLiteral(" IN (") + marks.join(u',') + u')';
    // kind, schema, name, then what makes up the definition.
    static const struct
    {
        const char* kind;
        const char* select;
    } sources[] = {
        {"banco", "SELECT SCHEMA_NAME, '', CONCAT_WS('|', DEFAULT_CHARACTER_SET_NAME, DEFAULT_COLLATION_NAME)"
                  " FROM information_schema.SCHEMATA WHERE SCHEMA_NAME"},
        {"visão", "SELECT TABLE_SCHEMA, TABLE_NAME, CONCAT_WS('|', VIEW_DEFINITION, DEFINER, SECURITY_TYPE)"
                  " FROM information_schema.VIEWS WHERE TABLE_SCHEMA"},
        {"rotina", "SELECT ROUTINE_SCHEMA, CONCAT(ROUTINE_TYPE, ' ', ROUTINE_NAME),"
                   " CONCAT_WS('|', ROUTINE_DEFINITION, DEFINER, CREATED, LAST_ALTERED)"
                   " FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA"},
        {"evento", "SELECT EVENT_SCHEMA, EVENT_NAME,"
                   " CONCAT_WS('|', EVENT_DEFINITION, DEFINER, STATUS, CREATED, LAST_ALTERED)"
                   " FROM information_schema.EVENTS WHERE EVENT_SCHEMA"},
        {"gatilho", "SELECT TRIGGER_SCHEMA, TRIGGER_NAME,"
                    " CONCAT_WS('|', EVENT_OBJECT_TABLE, ACTION_TIMING, EVENT_MANIPULATION, ACTION_STATEMENT,"
                    " DEFINER, CREATED)"
                    " FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA"},
    };
    for (const auto& source : sources) {
        const ResultSet rows = server.query({QString::fromUtf8(source.select) + among}, params);
        for (int i = 0; i < rows.rowCount(); ++i) {
            // Keys look like "gatilho loja.tr". The SCHEMATA select returns '' as its name, so a
            // database's key is just "banco loja".
            QString key = QString::fromUtf8(source.kind) + u' ' + rows.value(i, 0).toString();
            if (const QString name = rows.value(i, 1).toString(); !name.isEmpty())
                key += u'.' + name;
            // Routine names carry ROUTINE_TYPE, so a function and a procedure with the same name
            // keep separate keys. A change in any column inside CONCAT_WS, such as DEFINER or
            // LAST_ALTERED, changes the digest.
            print.m_items.insert(key, QCryptographicHash::hash(rows.value(i, 2).toString().toUtf8(),
                                                               QCryptographicHash::Sha256));
        }
    }
    return print;
}

// The first loop finds new and altered keys, the second finds removed ones. QMap iterates in key
// order, so each group comes out sorted.
QStringList ObjectFingerprint::changesSince(const ObjectFingerprint& before) const
{
    QStringList changes;
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
        const auto old = before.m_items.constFind(it.key());
        if (old == before.m_items.cend())
            changes.append(it.key() + QStringLiteral(" criado"));
        else if (old.value() != it.value())
            changes.append(it.key() + QStringLiteral(" alterado"));
    }
    for (auto it = before.m_items.cbegin(); it != before.m_items.cend(); ++it) {
        if (!m_items.contains(it.key()))
            changes.append(it.key() + QStringLiteral(" apagado"));
    }
    return changes;
}

} // namespace sentinora
