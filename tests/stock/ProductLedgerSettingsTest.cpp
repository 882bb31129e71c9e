// The product ledger's session: only the optimizer flags the server lists,
// and room in memory for its temporary tables.
#include "helpers/TestServer.h"
#include "stock/ProductLedger.h"

#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

// Each case hands a server's optimizer_switch text to sessionSettings and expects statements only
// for flags listed by their exact name; an empty expected list means no statement at all.
TEST(ProductLedgerSettings, SetsOnlyTheFlagsTheServerLists)
{
    struct Case
    {
        const char* server;
        QString switches;
        SqlLines expected;
    };
    // With both flags listed, a single SET carries both, split_materialized first, even though the
    // MariaDB text lists derived_merge before it.
    const QString both = u"SET SESSION optimizer_switch='split_materialized=off,derived_merge=off'"_s;
    // The last case guards against prefix matching: derived_merge_x and split_materialized_y must
    // not count as the flags, so nothing is set.
    const std::vector<Case> cases{
        {"MariaDB 10.11",
         u"index_merge=on,derived_merge=on,derived_with_keys=on,split_materialized=on,"
         u"condition_pushdown_for_subquery=on"_s,
         {both}},
        {"MySQL 8: no split_materialized",
         u"index_merge=on,index_merge_union=on,derived_merge=on,use_invisible_indexes=off,"
         u"skip_scan=on,hash_join=on"_s,
         {u"SET SESSION optimizer_switch='derived_merge=off'"_s}},
        {"a server with neither", u"index_merge=on,mrr=on"_s, {}},
        {"a flag name that only starts like one", u"derived_merge_x=on,split_materialized_y=on"_s, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProductLedger::sessionSettings(c.switches), c.expected) << c.server;
}

// On the real server the flags end up off for the session.
TEST(ProductLedgerSettings, AppliedOnThisServer)
{
    ScratchDatabase scratch(ScratchDatabase::Schema::Empty);
    Connection db(scratch.settings());
    ProductLedger::applySessionSettings(db);
    const QString now = db.query({u"select @@optimizer_switch"_s}).value(0, 0).toString();
    EXPECT_TRUE(now.contains(u"split_materialized=off"_s)) << now.toStdString();
    EXPECT_TRUE(now.contains(u"derived_merge=off"_s)) << now.toStdString();
    // Only a floor is checked: both sizes must be at least 64 * 1024 * 1024 = 67108864 bytes, so a
    // server already set higher passes.
    const ResultSet memory = db.query({u"select @@tmp_table_size, @@max_heap_table_size"_s});
    EXPECT_GE(memory.value(0, 0).toLongLong(), 64 * 1024 * 1024);
    EXPECT_GE(memory.value(0, 1).toLongLong(), 64 * 1024 * 1024);
}
