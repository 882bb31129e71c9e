// References to the database a script was made of, made to point at the
// database it is restored into: the names that are a database's, and only those.
#include "restore/DatabaseRewriter.h"

#include <gtest/gtest.h>

using namespace sentinora;
using namespace Qt::StringLiterals;

namespace {

struct Case
{
    const char* name;
    const char* in;
    const char* out;
    int rewritten;
};

const Case cases[] = {
    {"a trigger written without USE",
     "CREATE TRIGGER q1.tr AFTER UPDATE ON q1.t FOR EACH ROW INSERT INTO q1.log VALUES (NEW.a)",
     "CREATE TRIGGER `novo`.tr AFTER UPDATE ON `novo`.t FOR EACH ROW INSERT INTO `novo`.log VALUES (NEW.a)",
     3},
    {"quoted, in other case, blanks before the dot", "UPDATE `Q1`.`t` SET a = 1; DELETE FROM q1 . t",
     "UPDATE `novo`.`t` SET a = 1; DELETE FROM `novo` . t", 2},
    {"inside the dump's versioned comments",
     "/*!50003 CREATE*/ /*!50017 DEFINER=`u`@`localhost`*/ /*!50003 TRIGGER q1.tr BEFORE INSERT ON q1.t FOR "
     "EACH "
     "ROW SET NEW.a = 1 */;;",
     "/*!50003 CREATE*/ /*!50017 DEFINER=`u`@`localhost`*/ /*!50003 TRIGGER `novo`.tr BEFORE INSERT ON "
     "`novo`.t "
     "FOR EACH ROW SET NEW.a = 1 */;;",
     2},
    {"the database's own statements",
     "ALTER DATABASE `q1` CHARACTER SET latin1 ;\nUSE q1;\nCREATE DATABASE IF NOT EXISTS q1",
     "ALTER DATABASE `novo` CHARACTER SET latin1 ;\nUSE `novo`;\nCREATE DATABASE IF NOT EXISTS `novo`", 3},
    {"strings, comments and data stay",
     "INSERT INTO t VALUES ('q1.t', 'it''s q1.t', \"q1\", 'a\\'q1.t'); -- q1.t\n# q1.t\n/* q1.t */ SELECT 1",
     "INSERT INTO t VALUES ('q1.t', 'it''s q1.t', \"q1\", 'a\\'q1.t'); -- q1.t\n# q1.t\n/* q1.t */ SELECT 1",
     0},
    {"a column, table or longer name called q1 stays",
     "SELECT x.q1, q1, q1x.a, `q1` FROM q1 JOIN q1x USE INDEX (q1)",
     "SELECT x.q1, q1, q1x.a, `q1` FROM q1 JOIN q1x USE INDEX (q1)", 0},
    {"three parts", "SELECT `q1`.`t`.`a` FROM q1.t", "SELECT `novo`.`t`.`a` FROM `novo`.t", 2},
};

} // namespace

TEST(DatabaseRewriter, RewritesTheDatabasesNamesOnly)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseRewriter whole(u"q1"_s, u"novo"_s);
        QByteArray out = whole.feed(c.in);
        out += whole.finish();
        EXPECT_EQ(out.toStdString(), std::string(c.out));
        EXPECT_EQ(whole.rewritten(), c.rewritten);
        // A script is read in pieces: a cut anywhere changes nothing.
        DatabaseRewriter bytes(u"q1"_s, u"novo"_s);
        QByteArray piecewise;
        for (const char ch : QByteArray(c.in))
            piecewise += bytes.feed(QByteArray(1, ch));
        piecewise += bytes.finish();
        EXPECT_EQ(piecewise.toStdString(), std::string(c.out));
    }
}

TEST(DatabaseRewriter, OddNamesAndAmbiguity)
{
    // A name with a backquote and a dot, quoted both ways.
    EXPECT_EQ(
        DatabaseRewriter::rewrite(u"CALL `a``b.c`.p(); SELECT * FROM `a``b.c`.t"_s, u"a`b.c"_s, u"x/y`z"_s),
        u"CALL `x/y``z`.p(); SELECT * FROM `x/y``z`.t"_s);

    // The database has a table of its own name: `loja`.`a` may be a column.
    DatabaseRewriter rewriter(u"loja"_s, u"novo"_s);
    rewriter.setTableNames({u"loja"_s, u"itens"_s});
    rewriter.feed("CREATE VIEW v AS SELECT `loja`.`a` FROM `loja`");
    rewriter.finish();
    EXPECT_EQ(rewriter.ambiguous(), 1);

    // Every other database a text names is seen: the restore watches it.
    DatabaseRewriter reach(u"loja"_s, u"novo"_s);
    reach.feed("INSERT INTO outro.t SELECT * FROM loja.t; USE terceiro; SELECT 'quarto.t'");
    reach.finish();
    EXPECT_TRUE(reach.reached().contains(u"outro"_s));
    EXPECT_TRUE(reach.reached().contains(u"terceiro"_s));
    EXPECT_FALSE(reach.reached().contains(u"quarto"_s));
    EXPECT_FALSE(reach.reached().contains(u"loja"_s));
}
