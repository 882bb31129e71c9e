#include "AllDatabasesPass.h"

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

QString AllDatabasesPass::copyFolderName(const QDateTime& moment)
{
    // The stamp repeats the day where the seconds would be; kept as the
    // operators know the folder names.
    return moment.toString(QStringLiteral("yyyy_MM_dd_HHmmdd"));
}

void AllDatabasesPass::fixData()
{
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
    const ResultSet pedidoItens = m_ctx.db.query({QStringLiteral("DESC pedidoitens")});
    int confColumns = 0;
    try {
        confColumns = m_ctx.db.query({QStringLiteral("DESC confpedidoitens")}).rowCount();
    } catch (const DbError&) {
        try {
            m_ctx.db.execute({QStringLiteral("REPAIR TABLE confpedido")});
        } catch (const DbError&) {
        }
    }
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

void AllDatabasesPass::CopiarDirImagens(const QString& dirOrigem, const QString& dirDest)
{
    try {
        m_ctx.platform.copyFolder(dirOrigem, dirDest);
    } catch (const Error& e) {
        m_ctx.reporter.error(QStringLiteral(" Houve um erro na cópia das imagens: ") + e.message());
    }
}

void AllDatabasesPass::Button1Click()
{
    fixData();
    synchroniseColumns();

    const QString copyFolder =
        m_ctx.paths.fromWindows(QStringLiteral("c:\\bkp\\bkp\\") + copyFolderName(m_ctx.clock.now()));
    if (!QDir().mkpath(copyFolder))
        throw Error(QStringLiteral("Não foi possível criar a pasta ") + copyFolder);
    const QString dataDir = dataDirectory();
    static const char16_t* const documentFolders[] = {u"C:\\bkp\\Nfe", u"C:\\bkp\\Log", u"C:\\bkp\\Can",
                                                      u"C:\\bkp\\Inu"};

    walkDatabases(m_ctx.db, m_databases, m_ctx.log, [&](const QString& database) {
        for (const char16_t* folder : documentFolders) {
            const QString source = m_ctx.paths.fromWindows(QString::fromUtf16(folder));
            if (QFileInfo(source).isDir())
                CopiarDirImagens(source, copyFolder);
        }
        const QString flush = QStringLiteral("flush tables");
        m_ctx.log.append(flush);
        m_ctx.db.execute({flush});
        CopiarDirImagens(QDir(dataDir).filePath(database), copyFolder);
    });
}

} // namespace sentinora
