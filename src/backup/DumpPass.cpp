#include "DumpPass.h"

#include "BackupFiles.h"
#include "BackupFolder.h"
#include "BackupManifest.h"
#include "BackupState.h"
#include "ClientOptionFile.h"
#include "DumpPlan.h"
#include "DumpTool.h"
#include "HeldFile.h"
#include "PrivateFiles.h"
#include "ServerAccounts.h"
#include "TableReadLock.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/JobContext.h"
#include "core/JobServices.h"
#include "core/RegionalFormats.h"
#include "db/Connection.h"
#include "db/DatabaseWalk.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sentinora {
namespace {

QString secondsText(qint64 ms)
{
    return QString::number(double(ms) / 1000.0, 'f', 1).replace(u'.', u',') + QStringLiteral(" s");
}

QString tablesText(qsizetype count)
{
    return QString::number(count) +
           (count == 1 ? QStringLiteral(" tabela MyISAM") : QStringLiteral(" tabelas MyISAM"));
}

// Thrown by the progress of a dump whose lock was held too long.
struct LockHeldTooLong
{
};

// Writes the script of `name`; returns whether it is a copy of one point in
// time. The InnoDB tables are read in the dump tool's snapshot. The MyISAM
// tables (DumpPlan) are read first, under a read lock that con takes before
// the tool starts its snapshot and releases as soon as the tool goes on to
// the first table after them; the sales wait only that long. A lock that is
// not had in time, or held too long, leaves the plain dump, which is
// consistent for InnoDB only.
bool writeScript(JobContext& ctx, BackupState& state, Connection& con, const DumpTool& tool,
                 const QString& name, const BackupFiles& files, const DumpTool::Progress& progress)
{
    const DumpPlan plan = DumpPlan::read(con);
    if (plan.locked.isEmpty()) {
        tool.dump(name, files.script, progress);
        return true;
    }
    std::optional<TableReadLock> lock;
    QString without;
    try {
        lock.emplace(con, plan.locked, state.tableLockWait);
    } catch (const DbError& error) {
        // A write still runs on those tables (or another session holds
        // them), or this account may not flush and lock them.
        without = QStringLiteral("trava de ") + tablesText(plan.locked.size()) +
                  QStringLiteral(" não obtida em até ") + QString::number(state.tableLockWait.count()) +
                  QStringLiteral(" s (") + error.message() + u')';
    }
    if (lock) {
        bool tooLong = false;
        try {
            tool.dump(
                name, files.script,
                [&](int objectNum) {
                    if (lock->held()) {
                        if (objectNum <= plan.locked.size()) {
                            // No breath while the sales wait: a job run now
                            // on the main connection could wait for this lock.
                            if (lock->elapsedMs() >= state.tableLockHold.count())
                                throw LockHeldTooLong();
                            return;
                        }
                        lock->release();
                    }
                    progress(objectNum);
                },
                plan.order());
        } catch (const LockHeldTooLong&) {
            tooLong = true;
        }
        // When nothing but triggers and routines came after the locked
        // tables, the lock is released here.
        const bool whole = lock->release();
        if (!tooLong && whole) {
            ctx.log.append(QStringLiteral("vendas pausadas ") + secondsText(lock->pausedMs()) +
                           QStringLiteral(" para uma cópia consistente de ") +
                           tablesText(plan.locked.size()));
            return true;
        }
        if (!tooLong) {
            // The script is there, but the lock went with a lost session
            // before the tool was done with those tables.
            ctx.log.append(QStringLiteral("Backup de ") + name.toUpper() +
                           QStringLiteral(" sem cópia consistente: a trava das ") +
                           tablesText(plan.locked.size()) +
                           QStringLiteral(" caiu com a sessão durante o backup"));
            return false;
        }
        without = QStringLiteral("vendas pausadas ") + secondsText(lock->pausedMs()) +
                  QStringLiteral(" sem terminar a cópia de ") + tablesText(plan.locked.size()) +
                  QStringLiteral(" (limite de ") + secondsText(state.tableLockHold.count()) + u')';
    }
    ctx.log.append(QStringLiteral("Backup de ") + name.toUpper() +
                   QStringLiteral(" sem cópia consistente: ") + without +
                   QStringLiteral("; itens de vendas feitas durante o backup podem ficar sem o pedido"));
    tool.dump(name, files.script, progress);
    return false;
}

// One database's turn once its connection is open: dump, stamp, flush, pack.
void dumpDatabase(JobContext& ctx, BackupState& state, Progress& pb, Connection& con, const DumpTool& tool,
                  const std::optional<Archiver::Program>& archiver, const QString& name,
                  const BackupFiles& files)
{
    const int objectCount = con.query({QStringLiteral("show tables")}).rowCount();
    pb.setPosition(0);
    const QDateTime dumpStart = ctx.clock.now();
    const bool consistent = writeScript(ctx, state, con, tool, name, files, [&](int objectNum) {
        bakBackupProgress(pb, ctx.yield, objectNum, objectCount);
    });
    acceptScript(name, files.script, dumpStart, ctx.clock.now(), consistent);
    ctx.log.append(QStringLiteral("Finalizando Backup do Banco: ") + name.toUpper() + u' ' +
                   ctx.formats.dateTime(ctx.clock.now()));
    pb.setPosition(0);
    // Only databases of the shop have the parameter table; the flush may be
    // refused to an account without the right. Neither stops the backup.
    try {
        con.execute({QStringLiteral("update cadparametos set UltBackup=CURRENT_TIMESTAMP()")});
    } catch (const Error&) {
    }
    try {
        con.execute({QStringLiteral("flush tables")});
    } catch (const Error&) {
    }
    if (archiver) {
        state.archiver().start(*archiver, files.script, files.archiveBase, state.folderLock);
        ctx.yield.breathe();
        ctx.log.append(QStringLiteral("Compactando aquivo: ") + files.archiveBase);
        ctx.yield.breathe();
    }
}

// Whether `database` has a complete backup (with its manifest) stamped at
// `since` or later.
bool backedUpSince(const BackupFolder& folder, const QString& database, const QDateTime& since)
{
    // File names hold whole seconds.
    const QDateTime from = since.addMSecs(-since.time().msec());
    const QList<FolderBackup> backups = folder.of(database);
    return std::any_of(backups.begin(), backups.end(),
                       [&from](const FolderBackup& b) { return b.manifest && b.stamp >= from; });
}

} // namespace

void bakBackupProgress(Progress& pb, Yield& yield, int objectNum, int objectCount)
{
    pb.setRange(0, objectCount);
    if (objectCount > objectNum) {
        pb.setPosition(objectNum);
        yield.breathe();
    }
}

void removeAbandonedDumpFiles(JobContext& ctx, const BackupState& state)
{
    // Left by a run that was killed; a run still going holds its own. No
    // other process packs while this pass holds the folder.
    ClientOptionFile::removeAbandoned();
    const QString folder = backupFolder(ctx.paths);
    QStringList removed = HeldFile::removeAbandoned(folder, QStringLiteral("*.part"));
    if (state.folderLock)
        removed += state.archiver().removeAbandoned(folder);
    for (const QString& part : std::as_const(removed))
        ctx.log.append(QStringLiteral("Apagado arquivo incompleto: ") + part);
}

void FazerBackupBancos(JobContext& ctx, BackupState& state, Progress& pb)
{
    removeAbandonedDumpFiles(ctx, state);

    // con, the dump connection, and the dump tool log in as the main
    // connection does now (a fallback password included). A server that
    // cannot be reached is an error of the pass, not a silent end of it.
    ConnectionSettings login = ctx.db.settings();
    login.database.clear();
    Connection con(login);
    con.connect();

    DatabaseList list(ctx.db);
    QStringList memBancos;
    for (const QString& name : list.read()) {
        if (!isExcludedDatabase(name))
            memBancos.append(name);
    }
    if (memBancos.isEmpty())
        return;

    const std::optional<Archiver::Program> archiver = Archiver::find(ctx.paths, state.archiverSearchPath);
    const QString dumpProgram = DumpTool::find(state.dumpToolSearchPath);
    if (dumpProgram.isEmpty())
        throw Error(QStringLiteral("Programa de backup não encontrado (mariadb-dump ou mysqldump)"));
    const DumpTool tool(dumpProgram, login);

    // The pass this one waited for has backed these up already.
    std::optional<BackupFolder> done;
    if (state.otherPassSince.isValid())
        done.emplace(backupFolder(ctx.paths), ctx.clock.now());
    QStringList failures;
    for (const QString& name : memBancos) {
        if (done && backedUpSince(*done, name, state.otherPassSince)) {
            ctx.log.append(QStringLiteral("Backup do Banco ") + name.toUpper() +
                           QStringLiteral(" já feito pela execução aguardada: não repetido"));
            continue;
        }
        QString connectError;
        try {
            con.switchDatabase(name);
        } catch (const Error& error) {
            connectError = error.message();
        }
        ctx.log.append(QStringLiteral("Fazendo Backup do Banco: ") + name.toUpper() + u' ' +
                       ctx.formats.dateTime(ctx.clock.now()));
        try {
            const BackupFiles files = BackupFiles::make(backupRoot(ctx.paths), name, ctx.clock.now());
            if (!makePrivateFolder(files.folder)) {
                const QString reason = QString::fromLocal8Bit(std::strerror(errno));
                // A folder that is there but refuses to be made owner-only
                // lies on a read-only disk or belongs to another account.
                throw Error((QFileInfo(files.folder).isDir()
                                 ? QStringLiteral("A pasta %1 não pode ser gravada: %2")
                                 : QStringLiteral("Não foi possível criar a pasta %1: %2"))
                                .arg(files.folder, reason));
            }
            if (state.showPath)
                state.showPath(files.script);
            state.memArquivo.append(files.script);
            ctx.yield.breathe();
            if (!con.isOpen())
                throw Error(connectError);
            dumpDatabase(ctx, state, pb, con, tool, archiver, name, files);
        } catch (const Error& error) {
            pb.setPosition(0);
            failures.append(name.toUpper() + QStringLiteral(" (") + error.message() + u')');
        }
    }
    // The accounts and grants, which no database's script holds: a new
    // server needs them for the shop's programs to log in.
    try {
        const QString accounts = ServerAccounts::backUp(con, backupRoot(ctx.paths), ctx.clock.now());
        state.memArquivo.append(accounts);
        ctx.log.append(QStringLiteral("Contas e permissões do servidor salvas em ") + accounts);
    } catch (const Error& error) {
        // The databases' backups stand without them: a line, not a failed pass.
        ctx.log.append(QStringLiteral("Contas e permissões do servidor não salvas: ") + error.message(),
                       ActivityLog::Priority::Warning);
    }
    if (!failures.isEmpty())
        throw DumpError(QStringLiteral("Backup não realizado: ") + failures.join(QStringLiteral("; ")));
}

QString backUpDatabase(JobContext& ctx, BackupState& state, Progress& pb, const QString& name)
{
    ConnectionSettings login = ctx.db.settings();
    login.database = name;
    Connection con(login);
    con.connect();
    login.database.clear();
    const QString dumpProgram = DumpTool::find(state.dumpToolSearchPath);
    if (dumpProgram.isEmpty())
        throw Error(QStringLiteral("Programa de backup não encontrado (mariadb-dump ou mysqldump)"));
    BackupFiles files = BackupFiles::make(backupRoot(ctx.paths), name, ctx.clock.now());
    // A backup made in this same second (the pass that ran just before)
    // has these names: the next second gives new ones.
    for (int tries = 0;
         tries < 3 &&
         !QDir(files.folder)
              .entryList({QFileInfo(files.archiveBase).fileName() + QStringLiteral(".*")}, QDir::Files)
              .isEmpty();
         ++tries) {
        QThread::msleep(1000);
        files = BackupFiles::make(backupRoot(ctx.paths), name, ctx.clock.now());
    }
    if (!makePrivateFolder(files.folder))
        throw Error(QStringLiteral("Não foi possível criar a pasta %1: %2")
                        .arg(files.folder, QString::fromLocal8Bit(std::strerror(errno))));
    ctx.log.append(QStringLiteral("Fazendo Backup do Banco: ") + name.toUpper() + u' ' +
                   ctx.formats.dateTime(ctx.clock.now()));
    state.memArquivo.append(files.script);
    dumpDatabase(ctx, state, pb, con, DumpTool(dumpProgram, login),
                 Archiver::find(ctx.paths, state.archiverSearchPath), name, files);
    return files.script;
}

} // namespace sentinora
