/*
 * Compares a backup's manifest with what a dump script creates and with what a restored database
 * holds, and returns one readable reason for each difference. Names of every kind are lowered on
 * both sides before they are matched, so letter case never makes a difference. script() checks the
 * hash, the size and each table's row count read from the script. database() reads the schema from
 * information_schema and runs one COUNT(*) for each manifest table. Both finish with missing(),
 * which reports the manifest's views, routines and triggers that are absent from the sets found.
 */
#include "ManifestCheck.h"

#include "db/Connection.h"

#include <QSet>

namespace sentinora {
namespace {

// Lowers one column of every row into a set; an empty result gives an empty set.
QSet<QString> lowerNames(const ResultSet& rows, int column)
{
    QSet<QString> names;
    for (int i = 0; i < rows.rowCount(); ++i)
        names.insert(rows.value(i, column).toString().toLower());
    return names;
}

// The objects of the manifest missing from the ones found, by kind.
void missing(const BackupManifest& manifest, const QSet<QString>& views, const QSet<QString>& routines,
             const QSet<QString>& triggers, QStringList& reasons)
{
    for (const QString& view : manifest.views) {
        if (!views.contains(view.toLower()))
            reasons.append(QStringLiteral("visão ") + view + QStringLiteral(" ausente"));
    }
    for (const DumpScriptReader::Routine& routine : manifest.routines) {
        // Routines are keyed by type and name, so "PROCEDURE Fecha" becomes "procedure fecha" and
        // a function and a procedure that share a name stay apart; database() builds the same key
        // with CONCAT.
        if (!routines.contains((routine.type + u' ' + routine.name).toLower()))
            reasons.append(QStringLiteral("rotina ") + routine.name + QStringLiteral(" ausente"));
    }
    for (const QString& trigger : manifest.triggers) {
        if (!triggers.contains(trigger.toLower()))
            reasons.append(QStringLiteral("gatilho ") + trigger + QStringLiteral(" ausente"));
    }
}

// For example, rowsDiffer("vendas", 10, 12) gives "tabela vendas com 10 linhas, o manifesto diz
// 12".
QString rowsDiffer(const QString& table, qint64 rows, qint64 expected)
{
    return QStringLiteral("tabela %1 com %2 linhas, o manifesto diz %3").arg(table).arg(rows).arg(expected);
}

} // namespace

QString ManifestCheck::quoteName(const QString& name)
{
    QString quoted = name;
    // Doubling each backquote keeps it inside the quotes, so a`b becomes `a``b`.
    quoted.replace(u'`', QStringLiteral("``"));
    return u'`' + quoted + u'`';
}

QStringList ManifestCheck::script(const ScriptReading& reading, const BackupManifest& manifest)
{
    QStringList reasons;
    // A different hash or a different size gives a single reason, and the check goes on so that
    // every other difference is still listed.
    if (reading.sha256 != manifest.sha256 || reading.size != manifest.size)
        reasons.append(QStringLiteral("o SHA-256 do script não confere com o manifesto"));
    // Maps each lowered table name to its row count; when the script names a table twice, insert
    // keeps the last count.
    QHash<QString, qint64> tables;
    for (const DumpScriptReader::Table& table : reading.content.tables())
        tables.insert(table.name.toLower(), table.rows);
    for (const DumpScriptReader::Table& table : manifest.tables) {
        const auto found = tables.constFind(table.name.toLower());
        // Only the manifest's objects are checked, so a table the script has and the manifest
        // lacks is not reported.
        if (found == tables.cend())
            reasons.append(QStringLiteral("tabela ") + table.name + QStringLiteral(" ausente do script"));
        else if (*found != table.rows)
            reasons.append(rowsDiffer(table.name, *found, table.rows));
    }
    QSet<QString> routines;
    for (const DumpScriptReader::Routine& routine : reading.content.routines())
        routines.insert((routine.type + u' ' + routine.name).toLower());
    QSet<QString> views, triggers;
    for (const QString& view : reading.content.views())
        views.insert(view.toLower());
    for (const QString& trigger : reading.content.triggers())
        triggers.insert(trigger.toLower());
    missing(manifest, views, routines, triggers, reasons);
    return reasons;
}

ManifestMatch ManifestCheck::database(Connection& db, const QString& database, const BackupManifest& manifest)
{
    ManifestMatch match;
    // The schema name is bound as a parameter here, but the COUNT(*) below cannot bind an
    // identifier, so it quotes the names instead.
    const SqlParams schema{{QStringLiteral("banco"), database}};
    const ResultSet tables =
        db.query({QStringLiteral("SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES"),
                  QStringLiteral(" WHERE TABLE_SCHEMA = :banco")},
                 schema);
    QSet<QString> baseTables, views;
    for (int i = 0; i < tables.rowCount(); ++i)
        (tables.value(i, 1).toString() == u"VIEW" ? views : baseTables)
            .insert(tables.value(i, 0).toString().toLower());
    const QSet<QString> routines = lowerNames(
        db.query({QStringLiteral(
                      "SELECT CONCAT(ROUTINE_TYPE, ' ', ROUTINE_NAME) FROM information_schema.ROUTINES"),
                  QStringLiteral(" WHERE ROUTINE_SCHEMA = :banco")},
                 schema),
        0);
    const QSet<QString> triggers = lowerNames(
        db.query({QStringLiteral(
                     "SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = :banco")},
                 schema),
        0);

    for (const DumpScriptReader::Table& table : manifest.tables) {
        // A manifest table that exists only as a view is reported missing, and no count is run for
        // it.
        if (!baseTables.contains(table.name.toLower())) {
            match.reasons.append(QStringLiteral("tabela ") + table.name + QStringLiteral(" ausente"));
            continue;
        }
        // tables and rows cover only the manifest tables that were found; rows adds up their
        // counts whether or not they match.
        ++match.tables;
        const qint64 rows = db.query({QStringLiteral("SELECT COUNT(*) FROM ") + quoteName(database) + u'.' +
                                      quoteName(table.name)})
                                .value(0, 0)
                                .toLongLong();
        match.rows += rows;
        if (rows != table.rows)
            match.reasons.append(rowsDiffer(table.name, rows, table.rows));
    }
    missing(manifest, views, routines, triggers, match.reasons);
    return match;
}

} // namespace sentinora
