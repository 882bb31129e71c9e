/*
 * Runs the all-databases maintenance pass for one JobContext. `run` first patches null and default
 * values with fixed UPDATE statements, then adds pedidoitens' columns to confpedidoitens when the
 * latter has fewer. It then makes one owner-only copy folder named by the current moment. For each
 * database the walk yields, it copies the backup directory's document folders, flushes tables and
 * copies that database's data folder into it. A failed folder copy is reported and the pass goes
 * on; a copy folder that cannot be made throws before anything is copied.
 */
#include "AllDatabasesPass.h"

#include "DataFolder.h"
#include "PrivateFiles.h"
#include "config/Paths.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/JobContext.h"
#include "core/JobServices.h"
#include "db/Connection.h"
#include "db/DatabaseWalk.h"
#include "system/Platform.h"

#include <QDir>
#include <QFileInfo>

namespace sentinora {

AllDatabasesPass::AllDatabasesPass(JobContext& ctx, DatabaseList& databases)
    : m_ctx(ctx), m_databases(databases)
{
}

// At 14:30 on the 5th of a month the name ends in "_143005": HHmm, then dd again in place of the
// seconds.
QString AllDatabasesPass::copyFolderName(const QDateTime& moment)
{
    // The stamp repeats the day where the seconds would be; kept as the
    // operators know the folder names.
    return moment.toString(QStringLiteral("yyyy_MM_dd_HHmmdd"));
}

void AllDatabasesPass::fixData()
{
    // Every statement touches only rows it would set to the same value, so running the pass again
    // changes nothing already fixed.
    static const char16_t* const fixes[] = {
        u"update cadprod set qtestoque=0 where revenda='N'",
        u"update cadprod set qtestoque=0 where qtestoque is null",
        u"update cadprod set pcusto=0 where pcusto is null",
        u"update contasreceber set codbanco=1 where codbanco is null",
        u"update contasreceber set codcaixa=1 where codcaixa is null",
        u"update contasreceber set codconta=1 where codconta is null",
        u"update cadcliente set codpais=1058 where codpais=0 or codpais is null",
        u"update cadcliente set pais='BRASIL' where pais is null",
    };
    for (const char16_t* fix : fixes)
        m_ctx.db.execute({QString::fromUtf16(fix)});
}

void AllDatabasesPass::synchroniseColumns()
{
    // Not guarded: if pedidoitens cannot be described, the error leaves the pass before any copy
    // is made.
    const ResultSet pedidoItens = m_ctx.db.query({QStringLiteral("DESC pedidoitens")});
    int confColumns = 0;
    // When confpedidoitens cannot be described, confColumns stays 0, a repair of confpedido is
    // tried with its error ignored, and every column is then tried below.
    try {
        confColumns = m_ctx.db.query({QStringLiteral("DESC confpedidoitens")}).rowCount();
    } catch (const DbError&) {
        try {
            m_ctx.db.execute({QStringLiteral("REPAIR TABLE confpedido")});
        } catch (const DbError&) {
        }
    }
    // Only the counts are compared. With 12 columns against 10, all 12 ADDs are tried, and those
    // that already exist fail quietly.
    if (confColumns >= pedidoItens.rowCount())
        return;
    for (int i = 0; i < pedidoItens.rowCount(); ++i) {
        try {
            m_ctx.db.execute({QStringLiteral("ALTER TABLE confpedidoitens ADD ") +
                              pedidoItens.value(i, QStringLiteral("Field")).toString() + u' ' +
                              pedidoItens.value(i, QStringLiteral("Type")).toString()});
        } catch (const DbError&) {
            // The column exists already, or the table cannot be read.
        }
    }
}

QString AllDatabasesPass::dataDirectory()
{
    // Where this server keeps one folder per database.
    return m_ctx.db.query({QStringLiteral("select @@datadir")}).value(0, 0).toString();
}

QString AllDatabasesPass::documentFolder(const QString& bkpDir, const QString& name)
{
    // Folder names under the root are lower case here, but one made by hand
    // may keep the case it has on Windows.
    const QDir bkp(bkpDir);
    // The lower-case name is tried first, without listing the folder; otherwise the first entry in
    // name order that matches ignoring case wins, for example "NFE" for "Nfe".
    if (const QString lower = bkp.filePath(name.toLower()); QFileInfo(lower).isDir())
        return lower;
    for (const QString& entry : bkp.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return bkp.filePath(entry);
    }
    return {};
}

void AllDatabasesPass::CopiarDirImagens(const QString& dirOrigem, const QString& dirDest)
{
    try {
        m_ctx.platform.copyFolder(dirOrigem, dirDest);
    } catch (const Error& e) {
        m_ctx.reporter.error(QStringLiteral(" Houve um erro na cópia das imagens: ") + e.message());
    }
    // The copies hold the shop's data: for the owner only, whatever modes
    // the originals had.
    restrictToOwner(QDir(dirDest).filePath(QFileInfo(QDir::cleanPath(dirOrigem)).fileName()));
}

void AllDatabasesPass::copyDataFolder(const QString& dataDir, const QString& database,
                                      const QString& copyFolder)
{
    const DataFolder folder = DataFolder::resolve(dataDir, database);
    switch (folder.status) {
    case DataFolder::Status::Found:
        CopiarDirImagens(folder.path, copyFolder);
        return;
    case DataFolder::Status::Missing:
        // information_schema has none; a server may keep a database elsewhere.
        m_ctx.log.append(QStringLiteral("Pasta de dados não encontrada, cópia não feita: ") + folder.path);
        return;
    // A folder outside the data folder is written to the log and also recorded through the
    // reporter; a missing one only goes to the log.
    case DataFolder::Status::Outside: {
        const QString line = QStringLiteral("Cópia recusada: a pasta de ") + database +
                             QStringLiteral(" fica fora da pasta de dados do servidor (") + folder.path +
                             u')';
        m_ctx.log.append(line);
        m_ctx.reporter.record(line);
        return;
    }
    }
}

void AllDatabasesPass::run()
{
    fixData();
    synchroniseColumns();

    // The Windows-style path is mapped under the configured root by Paths.
    const QString copyFolder =
        m_ctx.paths.fromWindows(QStringLiteral("c:\\bkp\\bkp\\") + copyFolderName(m_ctx.clock.now()));
    if (!makePrivateFolder(copyFolder))
        throw Error(QStringLiteral("Não foi possível criar a pasta ") + copyFolder);
    const QString dataDir = dataDirectory();

    walkDatabases(m_ctx.db, m_databases, m_ctx.log, [&](const QString& database) {
        // "C:\bkp\Nfe", "C:\bkp\Log", "C:\bkp\Can" and "C:\bkp\Inu", when they exist.
        for (const char* name : {"Nfe", "Log", "Can", "Inu"}) {
            const QString source = documentFolder(m_ctx.paths.bkpDir(), QString::fromLatin1(name));
            if (!source.isEmpty())
                CopiarDirImagens(source, copyFolder);
        }
        // Tables are flushed just before the data folder is copied, so that the copied files hold
        // what the server has written.
        const QString flush = QStringLiteral("flush tables");
        m_ctx.log.append(flush);
        m_ctx.db.execute({flush});
        copyDataFolder(dataDir, database, copyFolder);
    });
}

} // namespace sentinora
