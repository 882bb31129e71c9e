#pragma once

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace sentinora {

class Connection;

// The views, stored routines, events and triggers of one database as
// statements that create them again, read from the server while that
// database is the session's own. A view names its own tables without the
// database; a routine, event or trigger keeps the text it was written
// with, which may name the database: renamed() makes such names point at
// another one before they are created there.
class SchemaObjects
{
public:
    enum class Kind { View, Function, Procedure, Trigger, Event };

    // `db`'s session database is the one read.
    static SchemaObjects read(Connection& db);

    // Creates them in `db`'s session database, views in an order that
    // meets their dependencies. Throws Error.
    void create(Connection& db) const;
    // Drops those there from `db`'s session database.
    void drop(Connection& db) const;

    // The triggers alone (they belong to tables), and the rest.
    SchemaObjects triggers() const;
    SchemaObjects others() const;

    // The same objects with every reference to database `from` made one to `to`.
    SchemaObjects renamed(const QString& from, const QString& to) const;

    bool isEmpty() const { return m_objects.isEmpty(); }

    QJsonArray toJson() const;
    static SchemaObjects fromJson(const QJsonArray& array);

private:
    struct Object
    {
        Kind kind;
        QString name;
        QString create;
    };
    SchemaObjects filtered(bool triggers) const;

    QList<Object> m_objects;
};

} // namespace sentinora
