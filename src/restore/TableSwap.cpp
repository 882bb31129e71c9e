/*
 * Swaps a restored database's tables into the live one, and recovers a swap that was left
 * half-way. run reads both sides' schema objects and table lists and writes a journal. It then
 * creates the aside database, drops the restored triggers, locks every table, drops the live
 * triggers and moves all tables with one RENAME TABLE before recreating views, routines and
 * triggers. A failure before the objects are in place undoes the earlier steps. finishInterrupted
 * reads that journal, judges from where the first table now lies whether the rename happened, and
 * finishes or undoes; retrying turns lock-wait timeouts into reports naming the holding sessions.
 */
#include "TableSwap.h"

#include "RestoreLock.h"
#include "SchemaObjects.h"
#include "backup/ManifestCheck.h"
#include "core/ActivityLog.h"
#include "core/Errors.h"
#include "core/Clock.h"
#include "core/JobContext.h"
#include "core/JobServices.h"
#include "db/Connection.h"
#include "system/StopSignals.h"
#include "verify/SwapJournal.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

namespace sentinora {
namespace {

constexpr int lockWaitTimeout = 1205; // ER_LOCK_WAIT_TIMEOUT
// Length of one test pause, which a pending stop signal cuts short.
constexpr int testPauseMs = 30000;

// Every database and table name put into a statement in this file goes through this quoting,
// including the pairs handed to rename.
QString q(const QString& name)
{
    return ManifestCheck::quoteName(name);
}

// Returns only base tables, so views are left out. information_schema spans the server, so any
// connection can ask about any schema, and a schema that is absent gives an empty list.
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

// Answers for the whole server, whatever default database the connection has.
bool schemaExists(Connection& db, const QString& database)
{
    return !db.query({QStringLiteral("SELECT 1 FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = :banco")},
                     {{QStringLiteral("banco"), database}})
                .isEmpty();
}

// One statement: every move happens at once or none does.
void rename(Connection& db, const QList<std::pair<QString, QString>>& moves)
{
    QStringList parts;
    for (const auto& [from, to] : moves)
        parts.append(from + QStringLiteral(" TO ") + to);
    // An empty move list issues no statement at all instead of a bare RENAME TABLE.
    if (!parts.isEmpty())
        db.execute({QStringLiteral("RENAME TABLE ") + parts.join(QStringLiteral(", "))});
}

// LOCK TABLES on every table of both sides: once it is had, nothing of the
// shop's is under way on them and the triggers drop at once.
void lockTables(Connection& db, const QString& live, const QStringList& oldTables, const QString& restored,
                const QStringList& newTables)
{
    // Every table gets a WRITE lock in a single statement. Passing an empty restored name with no
    // new tables locks only the live side, as the trigger re-creation does.
    QStringList parts;
    for (const QString& table : oldTables)
        parts.append(q(live) + u'.' + q(table) + QStringLiteral(" WRITE"));
    for (const QString& table : newTables)
        parts.append(q(restored) + u'.' + q(table) + QStringLiteral(" WRITE"));
    // With no tables on either side nothing is locked, and the later UNLOCK TABLES has nothing to
    // release.
    if (!parts.isEmpty())
        db.execute({QStringLiteral("LOCK TABLES ") + parts.join(QStringLiteral(", "))});
}

// Takes the settings by value, so the caller's copy keeps its own database.
ConnectionSettings on(ConnectionSettings login, const QString& database)
{
    login.database = database;
    return login;
}

// Describes at most five sessions, joined by "; ". The host is cut at its first colon and the
// statement text is collapsed to 80 characters. For example, row (12, app, host:5123, loja, 40,
// NULL, NULL) gives "conexão 12 (app@host, banco loja, parada há 40 s)".
QString describeSessions(const ResultSet& rows)
{
    // ID, USER, HOST, DB, TIME, INFO, seconds of the open transaction (NULL: none, or not known)
    QStringList found;
    for (int i = 0; i < rows.rowCount() && found.size() < 5; ++i) {
        QString text = QStringLiteral("conexão %1 (%2@%3")
                           .arg(rows.value(i, 0).toString(), rows.value(i, 1).toString(),
                                rows.value(i, 2).toString().section(u':', 0, 0));
        if (!rows.value(i, 3).isNull())
            text += QStringLiteral(", banco ") + rows.value(i, 3).toString();
        if (!rows.value(i, 6).isNull())
            text += QStringLiteral(", transação aberta há %1 s").arg(rows.value(i, 6).toString());
        // A running statement shows its time and text. A session with neither a statement nor a
        // known transaction is shown as idle for TIME seconds. An open transaction with no
        // statement shows only the transaction's age.
        if (!rows.value(i, 5).isNull())
            text += QStringLiteral(", executando há %1 s: %2")
                        .arg(rows.value(i, 4).toString(), rows.value(i, 5).toString().simplified().left(80));
        else if (rows.value(i, 6).isNull())
            text += QStringLiteral(", parada há %1 s").arg(rows.value(i, 4).toString());
        found.append(text + u')');
    }
    return found.join(QStringLiteral("; "));
}

// Who may hold the tables: the other sessions with a transaction open or a
// statement under way, not those that wait for a table themselves. Without
// the PROCESS privilege the open transactions cannot be seen: then the
// sessions in the database that this account may see.
QString holders(Connection& db, const QString& live)
{
    const SqlParams schema{{QStringLiteral("banco"), live}};
    try {
        const QString found = describeSessions(db.query(
            {QStringLiteral("SELECT p.ID, p.USER, p.HOST, p.DB, p.TIME, p.INFO,"),
             QStringLiteral(" TIMESTAMPDIFF(SECOND, t.trx_started, NOW())"),
             QStringLiteral(" FROM information_schema.PROCESSLIST p"),
             QStringLiteral(" LEFT JOIN information_schema.INNODB_TRX t ON t.trx_mysql_thread_id = p.ID"),
             QStringLiteral(" WHERE p.ID <> CONNECTION_ID() AND p.COMMAND <> 'Daemon'"),
             QStringLiteral(" AND (t.trx_id IS NOT NULL OR (p.COMMAND <> 'Sleep' AND p.DB = :banco))"),
             QStringLiteral(" AND COALESCE(p.STATE, '') NOT LIKE 'Waiting for%'"),
             QStringLiteral(" ORDER BY p.ID")},
            schema));
        // An empty match still yields a name ("outra conexão") so the timeout message is never
        // left without a holder.
        return found.isEmpty() ? QStringLiteral("outra conexão") : found;
    } catch (const DbError&) {
    }
    // Reached when the first query fails, for instance when INNODB_TRX cannot be read. It lists
    // the live database's non-waiting sessions with a NULL transaction column, so only statement
    // or idle times are shown.
    try {
        const QString found = describeSessions(
            db.query({QStringLiteral(
                          "SELECT ID, USER, HOST, DB, TIME, INFO, NULL FROM information_schema.PROCESSLIST"),
                      QStringLiteral(" WHERE ID <> CONNECTION_ID() AND COMMAND <> 'Daemon' AND DB = :banco"),
                      QStringLiteral(" AND COALESCE(STATE, '') NOT LIKE 'Waiting for%' ORDER BY ID")},
                     schema));
        return found.isEmpty() ? QStringLiteral("outra conexão") : found;
    } catch (const Error& error) {
        // A failure here becomes text instead of an exception, so the caller still throws or logs
        // its own lock-timeout report.
        return QStringLiteral("não foi possível saber quem (") + error.message() + u')';
    }
}

} // namespace

// The log is held by reference and must outlive this object.
TableSwap::TableSwap(ConnectionSettings login, ActivityLog& log, QString journalPath)
    : m_login(std::move(login)), m_log(log), m_journalPath(std::move(journalPath))
{
}

// Only lock-wait timeouts are retried, and any other database error propagates at once. With
// lockWaitSeconds 5 and lockTries 6, timeouts 1 to 5 each log attempt n+1 of 6, and the sixth
// throws saying 30 s.
template <typename Step> void TableSwap::retrying(Connection& db, const QString& live, Step step) const
{
    for (int attempt = 1;; ++attempt) {
        try {
            step();
            return;
        } catch (const DbError& error) {
            if (error.nativeCode() != lockWaitTimeout)
                throw;
            // The holders are looked up on the same connection before deciding, so both the
            // warning and the final error can name them.
            const QString who = holders(db, live);
            if (attempt >= lockTries)
                throw Error(QStringLiteral("as tabelas do banco %1 seguiram em uso por %2 s, por %3")
                                .arg(live)
                                .arg(attempt * lockWaitSeconds)
                                .arg(who));
            m_log.append(QStringLiteral("Banco %1: tabelas em uso por %2; nova tentativa (%3 de %4)")
                             .arg(live, who)
                             .arg(attempt + 1)
                             .arg(lockTries),
                         ActivityLog::Priority::Warning);
        }
    }
}

void TableSwap::pauseForTest(int step) const
{
    // The variable is read once per process. Its value is 0 when unset, which matches none of the
    // steps 1 to 4 used in run.
    static const int wanted = qEnvironmentVariableIntValue("SENTINORA_TESTE_PAUSA_TROCA");
    if (wanted != step)
        return;
    m_log.append(QStringLiteral("Pausa de teste na troca: passo %1").arg(step));
    const QDeadlineTimer deadline(testPauseMs);
    // Sleeps in 20 ms slices until the pause ends or a stop signal is pending.
    while (!deadline.hasExpired() && !StopSignals::pending())
        QThread::msleep(20);
    // Cut here: outside the uncut steps a stop takes the program at this step.
    if (!StopSignals::deferring())
        StopSignals::holdIfStopping();
}

QStringList TableSwap::run(const QString& live, const QString& restored, const QString& aside) const
{
    // Both connections and both object reads come before any change, so a failure here leaves the
    // server untouched.
    Connection liveDb(on(m_login, live));
    Connection restoredDb(on(m_login, restored));
    const SchemaObjects oldObjects = SchemaObjects::read(liveDb);
    const SchemaObjects newObjects = SchemaObjects::read(restoredDb);
    // The restored objects name the restored database where the backup's
    // named the live one: they name the live one again.
    const SchemaObjects newInLive = newObjects.renamed(restored, live);
    // Both lists are read through liveDb, since information_schema covers the restored schema too.
    const QStringList oldTables = baseTables(liveDb, live);
    const QStringList newTables = baseTables(liveDb, restored);
    // The session is set only on liveDb, which runs every locking statement. With lockWaitSeconds
    // 5, LOCK TABLES and RENAME give up after 5 s so that retrying can report and try again.
    const QString session =
        QStringLiteral("SET SESSION lock_wait_timeout = %1, innodb_lock_wait_timeout = %1")
            .arg(lockWaitSeconds);
    liveDb.execute({session});

    // forth moves the live tables aside and the restored ones into live. back reverses it, with
    // the live-to-restored moves prepended so each live name is freed before the aside table
    // returns to it in the same statement.
    QList<std::pair<QString, QString>> forth, back;
    for (const QString& table : oldTables) {
        forth.append({q(live) + u'.' + q(table), q(aside) + u'.' + q(table)});
        back.append({q(aside) + u'.' + q(table), q(live) + u'.' + q(table)});
    }
    for (const QString& table : newTables) {
        forth.append({q(restored) + u'.' + q(table), q(live) + u'.' + q(table)});
        back.prepend({q(live) + u'.' + q(table), q(restored) + u'.' + q(table)});
    }

    // The journal is written with step "inicio" before the first change. It carries both object
    // sets as JSON so finishInterrupted can rebuild them without reading the schemas.
    SwapJournal journal{live,
                        restored,
                        aside,
                        oldTables,
                        newTables,
                        oldObjects.toJson(),
                        newInLive.toJson(),
                        QStringLiteral("inicio"),
                        QCoreApplication::applicationPid()};
    journal.write(m_journalPath);
    // These flags tell undoBeforeMove how far run got: whether the aside database was created and
    // whether the live triggers were dropped.
    bool asideMade = false;
    bool triggersDropped = false;
    // Undoes what came before the rename. It unlocks, recreates the live triggers under a lock on
    // the live tables, drops aside and removes the journal. The Error is returned rather than
    // thrown; if the undo fails, the journal stays and the message says the next command redoes
    // it.
    const auto undoBeforeMove = [&](const QString& failure) {
        QString undo;
        try {
            // Runs first whether or not locks are held, because the failure may have come after
            // LOCK TABLES.
            liveDb.execute({QStringLiteral("UNLOCK TABLES")});
            if (triggersDropped)
                retrying(liveDb, live, [&] {
                    lockTables(liveDb, live, oldTables, QString(), {});
                    oldObjects.triggers().drop(liveDb);
                    oldObjects.triggers().create(liveDb);
                    liveDb.execute({QStringLiteral("UNLOCK TABLES")});
                });
            if (asideMade)
                liveDb.execute({QStringLiteral("DROP DATABASE IF EXISTS ") + q(aside)});
            SwapJournal::remove(m_journalPath);
        } catch (const Error& error) {
            undo = QStringLiteral(" (gatilhos não recriados: ") + error.message() +
                   QStringLiteral("; o próximo comando refaz)");
        }
        return Error(QStringLiteral("a troca das tabelas falhou, o banco ") + live +
                     QStringLiteral(" ficou como estava: ") + failure + undo);
    };
    try {
        // Without IF NOT EXISTS this fails when aside already exists, before asideMade is set, so
        // the undo never drops a database it did not create.
        liveDb.execute({QStringLiteral("CREATE DATABASE ") + q(aside)});
        asideMade = true;
        // A table with triggers cannot move to another database: they go
        // first and are made again where their tables end up.
        newObjects.triggers().drop(restoredDb);
        // Test step 1 pauses after the restored triggers are gone but before any lock is taken.
        pauseForTest(1);
        retrying(liveDb, live, [&] { lockTables(liveDb, live, oldTables, restored, newTables); });
    } catch (const Error& error) {
        throw undoBeforeMove(error.message());
    }

    {
        // From the triggers' drop to the restored objects in place, a stop
        // signal waits: the shop sees the old database or the new one.
        const StopSignals::Deferral uncut;
        try {
            // "gatilhos" is journaled before the live triggers go, so a kill from here on can be
            // recovered by recreating them.
            journal.step = QStringLiteral("gatilhos");
            journal.write(m_journalPath);
            // Set before the drop, so that a drop failing partway still makes the undo recreate
            // the triggers, dropping any leftovers first.
            triggersDropped = true;
            oldObjects.triggers().drop(liveDb);
            liveDb.execute({QStringLiteral("UNLOCK TABLES")});
            pauseForTest(2);
            // A failure of the rename leaves every table in place, because one statement moves all
            // of them or none, and goes through undoBeforeMove.
            retrying(liveDb, live, [&] { rename(liveDb, forth); });
        } catch (const Error& error) {
            throw undoBeforeMove(error.message());
        }
        // "renomeado" marks the tables as moved. From here a failure moves them back instead of
        // calling undoBeforeMove.
        journal.step = QStringLiteral("renomeado");
        journal.write(m_journalPath);
        pauseForTest(3);
        try {
            // The restored triggers are dropped before they are created, so a retry after a
            // partial create starts clean.
            retrying(liveDb, live, [&] {
                newInLive.triggers().drop(liveDb);
                newInLive.triggers().create(liveDb);
            });
            // The old non-trigger objects leave live before the restored ones are created there.
            oldObjects.others().drop(liveDb);
            newInLive.others().create(liveDb);
        } catch (const Error& error) {
            try {
                // The rollback drops the restored objects, renames every table back and rebuilds
                // the old objects in live, each step retried on lock timeouts.
                retrying(liveDb, live, [&] { newInLive.drop(liveDb); });
                retrying(liveDb, live, [&] { rename(liveDb, back); });
                retrying(liveDb, live, [&] {
                    oldObjects.drop(liveDb);
                    oldObjects.create(liveDb);
                });
                liveDb.execute({QStringLiteral("DROP DATABASE IF EXISTS ") + q(aside)});
                SwapJournal::remove(m_journalPath);
            } catch (const Error& undo) {
                // If the rollback fails too, the journal stays, and the next start decides from
                // where the tables lie.
                throw Error(QStringLiteral("as visões, rotinas e gatilhos restaurados não foram criados (") +
                            error.message() + QStringLiteral(") e a volta das tabelas falhou: ") +
                            undo.message() + QStringLiteral("; as tabelas anteriores estão em ") + aside +
                            QStringLiteral("; o próximo comando termina a troca"));
            }
            // Reached only after a complete rollback with the journal removed.
            throw Error(
                QStringLiteral("as visões, rotinas e gatilhos restaurados não foram criados, o banco ") +
                live + QStringLiteral(" voltou a ser o que era: ") + error.message());
        }
        // "objetos": live now holds the restored tables and objects, and what remains only touches
        // aside and restored.
        journal.step = QStringLiteral("objetos");
        journal.write(m_journalPath);
    }
    pauseForTest(4);
    // The old views, routines, events and triggers go with the old tables;
    // where they cannot be made there, the tables still are.
    QStringList warnings;
    // A failure here is only a warning returned to the caller, because the swap itself is done.
    try {
        Connection asideDb(on(m_login, aside));
        // Names inside the old objects are switched from live to aside before they are created
        // there.
        oldObjects.renamed(live, aside).create(asideDb);
    } catch (const Error& error) {
        warnings.append(QStringLiteral("visões, rotinas ou gatilhos anteriores não recriados em ") + aside +
                        QStringLiteral(": ") + error.message());
    }
    // restored is empty by now, since all its base tables moved into live.
    liveDb.execute({QStringLiteral("DROP DATABASE IF EXISTS ") + q(restored)});
    SwapJournal::remove(m_journalPath);
    return warnings;
}

std::optional<QString> TableSwap::finishInterrupted() const
{
    const std::optional<SwapJournal> journal = SwapJournal::read(m_journalPath);
    // No journal file means there is nothing to recover.
    if (!journal)
        return std::nullopt;
    const QString& live = journal->live;
    const SchemaObjects oldObjects = SchemaObjects::fromJson(journal->oldObjects);
    const SchemaObjects newInLive = SchemaObjects::fromJson(journal->newObjects);
    // The connection has no default schema, because restored or aside may not exist.
    ConnectionSettings server = m_login;
    server.database.clear();
    Connection admin(server);
    // aside is checked first, because a kill before its CREATE leaves none to list.
    const bool asideThere = schemaExists(admin, journal->aside);
    const QStringList inAside = asideThere ? baseTables(admin, journal->aside) : QStringList();
    const QStringList inRestored = baseTables(admin, journal->restored);
    // One RENAME TABLE moved every table or none: where they are tells.
    bool moved = false;
    // The first table decides. For example, with old tables [a, b] and a found in aside, the
    // rename ran. With no old tables, the restored side is checked instead, and with no tables at
    // all the journaled step decides.
    if (!journal->oldTables.isEmpty())
        moved = inAside.contains(journal->oldTables.first(), Qt::CaseInsensitive);
    else if (!journal->newTables.isEmpty())
        moved = !inRestored.contains(journal->newTables.first(), Qt::CaseInsensitive);
    else
        moved = journal->step == u"renomeado" || journal->step == u"objetos";
    try {
        Connection liveDb(on(m_login, live));
        liveDb.execute({QStringLiteral("SET SESSION lock_wait_timeout = %1, innodb_lock_wait_timeout = %1")
                            .arg(lockWaitSeconds)});
        // Stop signals wait until the end of the try block, in both branches.
        const StopSignals::Deferral uncut;
        if (moved) {
            // Going forward drops any leftover old or restored objects from live and creates the
            // restored set anew, so repeating it after a partial run ends in the same state.
            retrying(liveDb, live, [&] {
                oldObjects.drop(liveDb);
                newInLive.drop(liveDb);
                newInLive.create(liveDb);
            });
        } else {
            // The tables never moved: only the triggers may be missing,
            // and the rest is made again as it was, in case a failed undo
            // took it.
            retrying(liveDb, live, [&] {
                // Going back recreates the old triggers under a WRITE lock on the live tables.
                lockTables(liveDb, live, journal->oldTables, QString(), {});
                oldObjects.triggers().drop(liveDb);
                oldObjects.triggers().create(liveDb);
                liveDb.execute({QStringLiteral("UNLOCK TABLES")});
            });
            // The non-trigger parts of both sets are dropped before the old ones are recreated.
            newInLive.others().drop(liveDb);
            oldObjects.others().drop(liveDb);
            oldObjects.others().create(liveDb);
        }
    } catch (const Error& error) {
        throw Error(QStringLiteral("Troca interrompida do banco ") + live +
                    QStringLiteral(" não terminada: ") + error.message());
    }
    QString line;
    if (moved) {
        line = QStringLiteral(
                   "Troca interrompida do banco %1 concluída: o banco tem as tabelas, visões, rotinas "
                   "e gatilhos do backup; as tabelas anteriores estão em %2")
                   .arg(live, journal->aside);
        // The old objects are rebuilt in aside. A failure is only logged, and the swap still
        // counts as finished.
        try {
            Connection asideDb(on(m_login, journal->aside));
            const SchemaObjects aside = oldObjects.renamed(live, journal->aside);
            aside.drop(asideDb);
            aside.create(asideDb);
        } catch (const Error& error) {
            m_log.append(QStringLiteral("visões, rotinas ou gatilhos anteriores não recriados em ") +
                             journal->aside + QStringLiteral(": ") + error.message(),
                         ActivityLog::Priority::Warning);
        }
        // restored is dropped only when it holds no tables.
        if (inRestored.isEmpty())
            admin.execute({QStringLiteral("DROP DATABASE IF EXISTS ") + q(journal->restored)});
    } else {
        line =
            QStringLiteral("Troca interrompida do banco %1 desfeita: o banco está como antes da restauração")
                .arg(live);
        // aside is dropped only when it exists and is empty, whereas restored is dropped whether
        // or not it holds tables.
        if (asideThere && inAside.isEmpty())
            admin.execute({QStringLiteral("DROP DATABASE IF EXISTS ") + q(journal->aside)});
        admin.execute({QStringLiteral("DROP DATABASE IF EXISTS ") + q(journal->restored)});
    }
    // The journal is removed only after every step succeeded, and any throw above keeps it for the
    // next start.
    SwapJournal::remove(m_journalPath);
    m_log.append(line, ActivityLog::Priority::Warning);
    return line;
}

void finishInterruptedSwap(JobContext& ctx, bool restoreLockHeld)
{
    const QString journal = SwapJournal::pathFor(ctx.paths);
    // A missing journal returns before any lock or connection is taken.
    if (!QFileInfo::exists(journal))
        return;
    std::optional<RestoreLock> hold;
    if (!restoreLockHeld) {
        try {
            hold = RestoreLock::take(ctx.paths, ctx.clock.now());
        } catch (const Error& error) {
            ctx.log.append(QStringLiteral("Troca de tabelas interrompida não retomada agora: ") +
                               error.message(),
                           ActivityLog::Priority::Warning);
            return;
        }
    }
    ConnectionSettings login = ctx.db.settings();
    // The default database is cleared, and each connection inside picks its own.
    login.database.clear();
    try {
        // The returned line is not used here, because finishInterrupted already logs it.
        TableSwap(login, ctx.log, journal).finishInterrupted();
    } catch (const Error& error) {
        // The command's exit status (the agent's job record) says it too.
        ctx.log.appendFailure(error.message());
        ctx.reporter.record(error.message());
    }
}

} // namespace sentinora
