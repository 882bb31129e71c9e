/*
 * Checks DumpScriptReader against one dump script whose string values, doubled backquotes,
 * comment-wrapped triggers and views, and DELIMITER blocks hold text that looks like statements.
 * read takes a whole buffer at once, while feed followed by finish takes it in pieces, and both
 * must give the same tables, triggers and completion. Row counts and names come only from
 * statements the reader finishes. completed() is true only when the script reaches its completion
 * line outside any open statement.
 */
#include "backup/DumpScriptReader.h"

#include "helpers/QtPrinters.h"

#include <gtest/gtest.h>

using namespace sentinora;
using Table = DumpScriptReader::Table;
using Routine = DumpScriptReader::Routine;

namespace {

// The shape mariadb-dump gives a script with routines, triggers, complete
// inserts, hex blobs and quoted names; row values that look like syntax.
const QByteArray script = R"SQL(/*M!999999\- enable the sandbox mode */ 
-- MariaDB dump 10.19  Distrib 10.11.19-MariaDB, for debian-linux-gnu (x86_64)
CREATE TABLE `cadprod` (
  `codprod` int(11) NOT NULL,
  `descricao` varchar(50) DEFAULT NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
INSERT INTO `cadprod` (`codprod`, `descricao`) VALUES (1,'Pão (açúcar) \'x\' \\ ;),('),
(2,NULL),
(3,'linha ''dupla'' ); INSERT INTO `x`');
INSERT INTO `cadprod` (`codprod`, `descricao`) VALUES (4,"a\"(b");
CREATE TABLE `fotos` (
  `id` int(11) DEFAULT NULL,
  `foto` longblob DEFAULT NULL
);
INSERT INTO `fotos` (`id`, `foto`) VALUES (1,0x00FF28),(2,NULL);
DELIMITER ;;
/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`localhost`*/ /*!50003 trigger trg before insert on fotos for each row
INSERT INTO `cadprod` (`codprod`) VALUES (99) */;;
DELIMITER ;
CREATE TABLE `vazia` (
  `a` int(11) DEFAULT NULL
);
/*!50001 CREATE VIEW `vw` AS SELECT
 NULL AS `codprod` */;
CREATE TABLE `we``ird (x)` (
  `a` int(11) DEFAULT NULL
);
INSERT INTO `we``ird (x)` (`a``)`) VALUES (7);
DELIMITER ;;
CREATE DEFINER=`root`@`%` FUNCTION `dobro`(x int) RETURNS int(11)
    DETERMINISTIC
return x*2
;;
DELIMITER ;
DELIMITER ;;
CREATE DEFINER=`u``s`@`localhost` PROCEDURE `pp`()
BEGIN
CREATE TABLE `tmp` (a int);
END ;;
DELIMITER ;
DELIMITER ;;
/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`localhost`*/ /*!50003 TRIGGER `loja`.`trg 2` AFTER DELETE ON `fotos` FOR EACH ROW SET @a = 1 */;;
DELIMITER ;
/*!50001 CREATE ALGORITHM=UNDEFINED */
/*!50013 DEFINER=`root`@`localhost` SQL SECURITY DEFINER */
/*!50001 VIEW `vw` AS select `cadprod`.`codprod` AS `codprod` from `cadprod` */;
-- Dump completed on 2026-12-13 13:58:27
)SQL";

} // namespace

TEST(DumpScriptReader, CountsRowsAndNamesWhatTheScriptCreates)
{
    // cadprod counts 4 rows: three tuples in the first INSERT, whose strings hide semicolons,
    // parentheses and another INSERT, plus one tuple in the second. The INSERT in the trigger body
    // adds nothing to it. vazia has no INSERT and counts 0, and the tmp table created inside
    // procedure pp is not listed.
    const DumpScriptReader r = DumpScriptReader::read(script);
    EXPECT_TRUE(r.completed());
    // The doubled backquote in the table name is read back as a single one.
    EXPECT_EQ(r.tables(), (QList<Table>{{QStringLiteral("cadprod"), 4},
                                        {QStringLiteral("fotos"), 2},
                                        {QStringLiteral("vazia"), 0},
                                        {QStringLiteral("we`ird (x)"), 1}}));
    // vw is created twice, first as a placeholder and then as the real view, yet it is listed
    // once.
    EXPECT_EQ(r.views(), QStringList{QStringLiteral("vw")});
    EXPECT_EQ(r.routines(), (QList<Routine>{{QStringLiteral("FUNCTION"), QStringLiteral("dobro")},
                                            {QStringLiteral("PROCEDURE"), QStringLiteral("pp")}}));
    // The second trigger is written with a schema and backquotes, and only its bare name, space
    // included, is kept.
    EXPECT_EQ(r.triggers(), (QStringList{QStringLiteral("trg"), QStringLiteral("trg 2")}));
}

TEST(DumpScriptReader, TheSameInAnyPiecesAndWithWindowsLineEnds)
{
    const DumpScriptReader whole = DumpScriptReader::read(script);
    // Pieces of 1, 7 and 64 bytes split names, strings and DELIMITER lines across feed calls.
    // std::min shortens the last slice so it ends exactly at the end of the script.
    for (const qsizetype piece : {1, 7, 64}) {
        DumpScriptReader r;
        for (qsizetype i = 0; i < script.size(); i += piece)
            r.feed(QByteArrayView(script).sliced(i, std::min(piece, script.size() - i)));
        r.finish();
        EXPECT_EQ(r.tables(), whole.tables()) << piece;
        EXPECT_EQ(r.triggers(), whole.triggers()) << piece;
        EXPECT_TRUE(r.completed()) << piece;
    }
    QByteArray crlf = script;
    // Every line now ends in \r\n, which must not change the statements, the DELIMITER lines or
    // the recognition of the completion line.
    crlf.replace("\n", "\r\n");
    const DumpScriptReader r = DumpScriptReader::read(crlf);
    EXPECT_EQ(r.tables(), whole.tables());
    EXPECT_TRUE(r.completed());
}

TEST(DumpScriptReader, AScriptCutShortIsNotComplete)
{
    // This is the offset of the second tuple of the first INSERT, so cutting there leaves that
    // statement unfinished.
    const qsizetype insideInsert = script.indexOf("(2,NULL)");
    const struct
    {
        const char* name;
        QByteArray text;
        bool completed;
    } cases[] = {
        {"whole", script, true},
        {"blank lines after the completion line", script + "\n\n", true},
        {"cut inside an INSERT", script.first(insideInsert), false},
        {"cut before the completion line", script.first(script.indexOf("-- Dump completed")), false},
        {"completion line inside an open string",
         "INSERT INTO `t` (`a`) VALUES ('x\n-- Dump completed on 2026-12-13\n", false},
        {"empty", QByteArray(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DumpScriptReader::read(c.text).completed(), c.completed) << c.name;
    // Only whole statements count: the rows of the cut INSERT are lost.
    EXPECT_EQ(DumpScriptReader::read(script.first(insideInsert)).tables().value(0).rows, 0);
}
