/*
 * Captures a database's views, routines, events and triggers as their SHOW CREATE statements, then
 * replays, drops, splits, renames and serialises them. read() lists names from information_schema
 * for the session database and asks SHOW CREATE for each one. create() replays views in rounds
 * until all succeed, then the other objects in the order read() stored them. renamed() passes each
 * statement through DatabaseRewriter, and toJson()/fromJson() keep the kind, name and statement.
 */
#include "SchemaObjects.h"

#include "DatabaseRewriter.h"
#include "backup/ManifestCheck.h"
#include "core/Errors.h"
#include "db/Connection.h"

#include <QJsonObject>

namespace sentinora {
namespace {

QString keyword(SchemaObjects::Kind kind)
{
    // The array is indexed by the enum's value, so its order must match Kind: View, Function,
    // Procedure, Trigger, Event.
    static const char* const words[] = {"VIEW", "FUNCTION", "PROCEDURE", "TRIGGER", "EVENT"};
    return QString::fromLatin1(words[int(kind)]);
}

} // namespace

SchemaObjects SchemaObjects::read(Connection& db)
{
    SchemaObjects objects;
    // `column` is where the statement sits in that kind's SHOW CREATE result: 1 for views, 2 for
    // routines and triggers, 3 for events. The name is not qualified, so it resolves in the
    // session database.
    const auto add = [&](Kind kind, const QString& name, int column) {
        const ResultSet shown = db.query(
            {QStringLiteral("SHOW CREATE ") + keyword(kind) + u' ' + ManifestCheck::quoteName(name)});
        objects.m_objects.append({kind, name, shown.value(0, column).toString()});
    };
    const SqlParams schema{{QStringLiteral("banco"), db.database()}};
    const ResultSet views = db.query(
        {QStringLiteral("SELECT TABLE_NAME FROM information_schema.VIEWS WHERE TABLE_SCHEMA = :banco")},
        schema);
    for (int i = 0; i < views.rowCount(); ++i)
        add(Kind::View, views.value(i, 0).toString(), 1);
    const ResultSet routines =
        db.query({QStringLiteral("SELECT ROUTINE_TYPE, ROUTINE_NAME FROM information_schema.ROUTINES"),
                  QStringLiteral(" WHERE ROUTINE_SCHEMA = :banco")},
                 schema);
    for (int i = 0; i < routines.rowCount(); ++i)
        add(routines.value(i, 0).toString() == u"FUNCTION" ? Kind::Function : Kind::Procedure,
            routines.value(i, 1).toString(), 2);
    const ResultSet events = db.query(
        {QStringLiteral("SELECT EVENT_NAME FROM information_schema.EVENTS WHERE EVENT_SCHEMA = :banco")},
        schema);
    for (int i = 0; i < events.rowCount(); ++i)
        add(Kind::Event, events.value(i, 0).toString(), 3);
    const ResultSet triggers = db.query(
        {QStringLiteral("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = :banco"),
         QStringLiteral(" ORDER BY EVENT_OBJECT_TABLE, ACTION_ORDER")},
        schema);
    for (int i = 0; i < triggers.rowCount(); ++i)
        add(Kind::Trigger, triggers.value(i, 0).toString(), 2);
    return objects;
}

void SchemaObjects::create(Connection& db) const
{
    // A view may select from another: those that fail wait for the next round.
    QList<Object> views;
    for (const Object& object : m_objects) {
        if (object.kind == Kind::View)
            views.append(object);
    }
    // Example: v1 selects from v2 and is listed first. Round one creates v2 and defers v1, and
    // round two creates v1. A round in which every remaining view fails throws, so the loop always
    // ends.
    while (!views.isEmpty()) {
        QList<Object> waiting;
        QString lastError;
        for (const Object& view : std::as_const(views)) {
            try {
                db.execute({view.create});
            } catch (const DbError& error) {
                waiting.append(view);
                lastError = error.message();
            }
        }
        if (waiting.size() == views.size())
            throw Error(QStringLiteral("visão ") + waiting.first().name + QStringLiteral(" não recriada: ") +
                        lastError);
        views = waiting;
    }
    // Non-view objects run after all views, in the order read() stored them, and the first failure
    // propagates.
    for (const Object& object : m_objects) {
        if (object.kind != Kind::View)
            db.execute({object.create});
    }
}

void SchemaObjects::drop(Connection& db) const
{
    // IF EXISTS makes objects that are already gone a no-op rather than an error.
    for (const Object& object : m_objects)
        db.execute({QStringLiteral("DROP ") + keyword(object.kind) + QStringLiteral(" IF EXISTS ") +
                    ManifestCheck::quoteName(object.name)});
}

SchemaObjects SchemaObjects::filtered(bool triggers) const
{
    SchemaObjects part;
    for (const Object& object : m_objects) {
        // true keeps only the triggers, false keeps everything else.
        if ((object.kind == Kind::Trigger) == triggers)
            part.m_objects.append(object);
    }
    return part;
}

SchemaObjects SchemaObjects::triggers() const
{
    return filtered(true);
}

SchemaObjects SchemaObjects::others() const
{
    return filtered(false);
}

SchemaObjects SchemaObjects::renamed(const QString& from, const QString& to) const
{
    // Kind and name stay the same; only the statement text is rewritten.
    SchemaObjects copy = *this;
    for (Object& object : copy.m_objects)
        object.create = DatabaseRewriter::rewrite(object.create, from, to);
    return copy;
}

QJsonArray SchemaObjects::toJson() const
{
    QJsonArray array;
    for (const Object& object : m_objects)
        array.append(QJsonObject{{QStringLiteral("tipo"), keyword(object.kind)},
                                 {QStringLiteral("nome"), object.name},
                                 {QStringLiteral("sql"), object.create}});
    return array;
}

SchemaObjects SchemaObjects::fromJson(const QJsonArray& array)
{
    SchemaObjects objects;
    for (const QJsonValue& value : array) {
        const QString kind = value[QStringLiteral("tipo")].toString();
        // An entry whose "tipo" matches no keyword, or has none, is skipped without error.
        for (const Kind k : {Kind::View, Kind::Function, Kind::Procedure, Kind::Trigger, Kind::Event}) {
            if (keyword(k) == kind)
                objects.m_objects.append(
                    {k, value[QStringLiteral("nome")].toString(), value[QStringLiteral("sql")].toString()});
        }
    }
    return objects;
}

} // namespace sentinora
