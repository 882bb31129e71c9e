#include "DumpPlan.h"

#include "db/Connection.h"

namespace sentinora {

bool DumpPlan::needsLock(const QString& engine)
{
    // Engines that store rows here without transactions. Remote, virtual
    // and empty ones (FEDERATED, CONNECT, PERFORMANCE_SCHEMA, BLACKHOLE)
    // hold nothing a lock here would keep still.
    static const QStringList engines{QStringLiteral("MyISAM"), QStringLiteral("Aria"),
                                     QStringLiteral("MEMORY"), QStringLiteral("MRG_MyISAM"),
                                     QStringLiteral("CSV"),    QStringLiteral("ARCHIVE")};
    return engines.contains(engine, Qt::CaseInsensitive);
}

DumpPlan DumpPlan::read(Connection& con)
{
    const ResultSet tables =
        con.query({QStringLiteral("SELECT TABLE_NAME, TABLE_TYPE, ENGINE FROM information_schema.TABLES"),
                   QStringLiteral(" WHERE TABLE_SCHEMA = DATABASE() ORDER BY TABLE_NAME")});
    DumpPlan plan;
    for (int i = 0; i < tables.rowCount(); ++i) {
        const QString name = tables.value(i, 0).toString();
        if (tables.value(i, 1).toString() == u"VIEW")
            plan.views.append(name);
        else if (needsLock(tables.value(i, 2).toString()))
            plan.locked.append(name);
        else
            plan.transactional.append(name);
    }
    return plan;
}

} // namespace sentinora
