#include "SchemaObjects.h"

#include "backup/ManifestCheck.h"
#include "core/Errors.h"
#include "db/Connection.h"

namespace sentinora {
namespace {

QString keyword(int kind)
{
    static const char* const words[] = {"VIEW", "FUNCTION", "PROCEDURE", "TRIGGER"};
    return QString::fromLatin1(words[kind]);
}

} // namespace

SchemaObjects SchemaObjects::read(Connection& db)
{
    SchemaObjects objects;
    const auto add = [&](Kind kind, const QString& name, int column) {
        const ResultSet shown = db.query(
            {QStringLiteral("SHOW CREATE ") + keyword(int(kind)) + u' ' + ManifestCheck::quoteName(name)});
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
    const ResultSet triggers = db.query(
        {QStringLiteral("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = :banco"),
         QStringLiteral(" ORDER BY EVENT_OBJECT_TABLE, ACTION_ORDER")},
        schema);
    for (int i = 0; i < triggers.rowCount(); ++i)
        add(Kind::Trigger, triggers.value(i, 0).toString(), 2);
    return objects;
}

void SchemaObjects::create(Connection& db, bool triggersOnly) const
{
    // A view may select from another: those that fail wait for the next round.
    QList<Object> views;
    for (const Object& object : m_objects) {
        if (object.kind == Kind::View && !triggersOnly)
            views.append(object);
    }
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
    for (const Object& object : m_objects) {
        if (object.kind == Kind::Trigger || (!triggersOnly && object.kind != Kind::View))
            db.execute({object.create});
    }
}

void SchemaObjects::drop(Connection& db, bool triggersOnly) const
{
    for (const Object& object : m_objects) {
        if (!triggersOnly || object.kind == Kind::Trigger)
            db.execute({QStringLiteral("DROP ") + keyword(int(object.kind)) + QStringLiteral(" IF EXISTS ") +
                        ManifestCheck::quoteName(object.name)});
    }
}

} // namespace sentinora
