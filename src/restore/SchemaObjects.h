#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace sentinora {

class Connection;

// The views, stored routines and triggers of one database as statements
// that create them again, read from the server while that database is the
// session's own, so that nothing in them names it: they can be created in
// another database as they are.
class SchemaObjects
{
public:
    // `db`'s session database is the one read.
    static SchemaObjects read(Connection& db);

    // Creates them in `db`'s session database, views in an order that
    // meets their dependencies. Throws DbError.
    void create(Connection& db, bool triggersOnly = false) const;
    // Drops them from `db`'s session database (the triggers when `triggersOnly`).
    void drop(Connection& db, bool triggersOnly = false) const;

    bool isEmpty() const { return m_objects.isEmpty(); }

private:
    enum class Kind { View, Function, Procedure, Trigger };
    struct Object
    {
        Kind kind;
        QString name;
        QString create;
    };
    QList<Object> m_objects;
};

} // namespace sentinora
