#include "TableSwap.h"

#include "SchemaObjects.h"
#include "backup/ManifestCheck.h"
#include "core/Errors.h"
#include "db/Connection.h"

namespace sentinora {
namespace {

QString q(const QString& name)
{
    return ManifestCheck::quoteName(name);
}

QStringList baseTables(Connection& db, const QString& database)
{
    const ResultSet rows =
        db.query({QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES"),
                  QStringLiteral(" WHERE TABLE_SCHEMA = :banco AND TABLE_TYPE = 'BASE TABLE'")},
                 {{QStringLiteral("banco"), database}});
    QStringList names;
    for (int i = 0; i < rows.rowCount(); ++i)
        names.append(rows.value(i, 0).toString());
    return names;
}

// One statement: every move happens at once or none does.
void rename(Connection& db, const QList<std::pair<QString, QString>>& moves)
{
    QStringList parts;
    for (const auto& [from, to] : moves)
        parts.append(from + QStringLiteral(" TO ") + to);
    if (!parts.isEmpty())
        db.execute({QStringLiteral("RENAME TABLE ") + parts.join(QStringLiteral(", "))});
}

ConnectionSettings on(ConnectionSettings login, const QString& database)
{
    login.database = database;
    return login;
}

} // namespace

QStringList TableSwap::run(const QString& live, const QString& restored, const QString& aside) const
{
    Connection liveDb(on(m_login, live));
    Connection restoredDb(on(m_login, restored));
    const SchemaObjects oldObjects = SchemaObjects::read(liveDb);
    const SchemaObjects newObjects = SchemaObjects::read(restoredDb);
    const QStringList oldTables = baseTables(liveDb, live);
    const QStringList newTables = baseTables(liveDb, restored);

    QList<std::pair<QString, QString>> forth, back;
    for (const QString& table : oldTables) {
        forth.append({q(live) + u'.' + q(table), q(aside) + u'.' + q(table)});
        back.append({q(aside) + u'.' + q(table), q(live) + u'.' + q(table)});
    }
    for (const QString& table : newTables) {
        forth.append({q(restored) + u'.' + q(table), q(live) + u'.' + q(table)});
        back.prepend({q(live) + u'.' + q(table), q(restored) + u'.' + q(table)});
    }

    liveDb.execute({QStringLiteral("CREATE DATABASE ") + q(aside)});
    // A table with triggers cannot move to another database: they go first
    // and are made again where their tables end up.
    try {
        oldObjects.drop(liveDb, true);
        newObjects.drop(restoredDb, true);
        rename(liveDb, forth);
    } catch (const Error& error) {
        QString undo;
        try {
            oldObjects.create(liveDb, true); // only the triggers went
        } catch (const Error& failure) {
            undo = QStringLiteral(" (gatilhos não recriados: ") + failure.message() + u')';
        }
        liveDb.execute({QStringLiteral("DROP DATABASE IF EXISTS ") + q(aside)});
        throw Error(QStringLiteral("a troca das tabelas falhou, o banco ") + live +
                    QStringLiteral(" ficou como estava: ") + error.message() + undo);
    }
    try {
        oldObjects.drop(liveDb);
        newObjects.create(liveDb);
    } catch (const Error& error) {
        try {
            newObjects.drop(liveDb);
            rename(liveDb, back);
            oldObjects.create(liveDb);
        } catch (const Error& undo) {
            throw Error(QStringLiteral("as visões, rotinas e gatilhos restaurados não foram criados (") +
                        error.message() + QStringLiteral(") e a volta das tabelas falhou: ") +
                        undo.message() + QStringLiteral("; as tabelas anteriores estão em ") + aside);
        }
        liveDb.execute({QStringLiteral("DROP DATABASE IF EXISTS ") + q(aside)});
        throw Error(QStringLiteral("as visões, rotinas e gatilhos restaurados não foram criados, o banco ") +
                    live + QStringLiteral(" voltou a ser o que era: ") + error.message());
    }
    // The old views, routines and triggers go with the old tables; where
    // they cannot be made there, the tables still are.
    QStringList warnings;
    try {
        Connection asideDb(on(m_login, aside));
        oldObjects.create(asideDb);
    } catch (const Error& error) {
        warnings.append(QStringLiteral("visões, rotinas ou gatilhos anteriores não recriados em ") + aside +
                        QStringLiteral(": ") + error.message());
    }
    liveDb.execute({QStringLiteral("DROP DATABASE IF EXISTS ") + q(restored)});
    return warnings;
}

} // namespace sentinora
