/*
 * Tests zeroEmptyProductFields, which turns empty (NULL) values of the 117 listed cadprod columns
 * into zero. Products that already have values are left as they are, and a second run finds
 * nothing to do. A listed column missing from the table, or a database with no cadprod table at
 * all, raises nothing. The one-pass repair is compared with repairColumnByColumn on twin tables,
 * and must leave the same contents even when one column refuses 0.
 */
#include "db/ProductFieldRepair.h"

#include "helpers/ShopBuilder.h"
#include "helpers/TestServer.h"

#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

namespace {

// Each listed column of a product: its value, NULL as "NULL".
QStringList valuesOf(Connection& db, int codprod)
{
    // The row is read with select *, and listed columns are matched to table columns ignoring
    // case, because the list and the table may spell a name differently (PEDRA, for example).
    const ResultSet row = db.query({u"select * from cadprod where codprod=%1"_s.arg(codprod)});
    QStringList values;
    // There is one entry per listed column, in list order, so productRepairColumns().indexOf(name)
    // finds a column's value.
    for (const QString& column : productRepairColumns()) {
        bool present = false;
        for (const QString& existing : row.columns())
            present = present || existing.compare(column, Qt::CaseInsensitive) == 0;
        if (present) {
            const QVariant v = row.value(0, column);
            values.append(v.isNull() ? u"NULL"_s : QString::number(v.toDouble()));
        } else {
            values.append(u"missing"_s);
        }
    }
    return values;
}

} // namespace

TEST(ProductFieldRepair, EveryEmptyListedFieldBecomesZeroOthersStay)
{
    ScratchDatabase scratch;
    Connection db(scratch.settings());
    ShopBuilder shop(db);
    // The count is pinned because the expected lists below are built with 117 entries.
    ASSERT_EQ(productRepairColumns().size(), 117);
    shop.insert(u"cadprod"_s, {{u"codprod"_s, 1}}); // every number empty
    // Product 2 has three values set, one of them negative; every other listed column is empty.
    shop.insert(u"cadprod"_s,
                {{u"codprod"_s, 2}, {u"peso"_s, 2.5}, {u"percfrete"_s, -1}, {u"lucrozero"_s, 7}});

    const FieldRepair done = zeroEmptyProductFields(db);
    // Both products had empty fields, so both count.
    EXPECT_EQ(done.products, 2);
    EXPECT_TRUE(done.complete);
    EXPECT_EQ(zeroEmptyProductFields(db).products, 0) << "nothing left empty";

    EXPECT_EQ(valuesOf(db, 1), QStringList(117, u"0"_s)) << "every column of the list exists and is repaired";
    const QStringList second = valuesOf(db, 2);
    // The values that were set survive, and the empty fields around them become 0.
    EXPECT_EQ(second.at(productRepairColumns().indexOf(u"peso"_s)), u"2.5"_s);
    EXPECT_EQ(second.at(productRepairColumns().indexOf(u"percfrete"_s)), u"-1"_s);
    EXPECT_EQ(second.at(productRepairColumns().indexOf(u"lucrozero"_s)), u"7"_s);
    EXPECT_EQ(second.at(productRepairColumns().indexOf(u"pcusto"_s)), u"0"_s);
    EXPECT_EQ(second.at(productRepairColumns().indexOf(u"vlfrete"_s)), u"0"_s);
}

TEST(ProductFieldRepair, AMissingColumnStopsNothing)
{
    ScratchDatabase scratch;
    Connection db(scratch.settings());
    // One listed column is removed from the table before the product is inserted.
    db.execute({u"alter table cadprod drop column PEDRA"_s});
    ShopBuilder(db).insert(u"cadprod"_s, {{u"codprod"_s, 1}});

    EXPECT_NO_THROW(zeroEmptyProductFields(db));

    QStringList expected(117, u"0"_s);
    // Only the dropped column reads "missing"; the other 116 are repaired.
    expected[productRepairColumns().indexOf(u"PEDRA"_s)] = u"missing"_s;
    EXPECT_EQ(valuesOf(db, 1), expected);
}

// Without the table every statement fails; none of it reaches the caller.
TEST(ProductFieldRepair, ADatabaseWithoutProductsIsLeftAlone)
{
    ScratchDatabase scratch(ScratchDatabase::Schema::Empty);
    Connection db(scratch.settings());
    // Every statement fails here because cadprod is absent, and none of the failures may escape.
    EXPECT_NO_THROW(zeroEmptyProductFields(db));
}

namespace {

// Thirty products with empty values spread over every column, and one listed
// column missing.
void fillWithGaps(Connection& db)
{
    db.execute({u"alter table cadprod drop column PEDRA"_s});
    // The listed columns that still exist: 116 after the drop.
    const QStringList columns = presentRepairColumns(db);
    for (int row = 1; row <= 30; ++row) {
        QStringList values;
        for (qsizetype i = 0; i < columns.size(); ++i)
            values.append((row * 7 + i) % 3 == 0 ? u"null"_s : QString::number(row + double(i) / 8));
        db.execute({u"insert into cadprod (codprod, "_s + columns.join(u',') + u") values ("_s +
                    QString::number(row) + u',' + values.join(u',') + u')'});
    }
    // Nothing empty at all: a row the repair must leave as it is.
    db.execute({u"insert into cadprod (codprod, "_s + columns.join(u',') + u") select 31, "_s +
                columns.join(u',') + u" from cadprod where codprod=1"_s});
    // Joining with "=1, " and appending "=1" gives "a=1, b=1, ..., z=1", which sets every present
    // column of row 31.
    db.execute({u"update cadprod set "_s + columns.join(u"=1, "_s) + u"=1 where codprod=31"_s});
}

QStringList table(Connection& db)
{
    // The whole table as text, one line per row ordered by codprod with every column included, so
    // two tables can be compared value by value.
    const ResultSet rows = db.query({u"select * from cadprod order by codprod"_s});
    QStringList text;
    for (int r = 0; r < rows.rowCount(); ++r) {
        QStringList values;
        for (int c = 0; c < rows.columns().size(); ++c)
            values.append(rows.value(r, c).isNull() ? u"NULL"_s : rows.value(r, c).toString());
        text.append(values.join(u'|'));
    }
    return text;
}

// Counts the empty values in one column.
int empties(Connection& db, const QString& column)
{
    return db.query({u"select count(*) from cadprod where "_s + column + u" is null"_s}).value(0, 0).toInt();
}

} // namespace

// The one pass against the 117 statements, on twin tables: as it is, and
// with a column whose type will not take 0 (the pass is refused and the
// per-column statements run).
TEST(ProductFieldRepair, OnePassLeavesTheTableAsTheStatementsPerColumn)
{
    for (const bool oddColumn : {false, true}) {
        SCOPED_TRACE(oddColumn ? "with a column that refuses 0" : "plain");
        ScratchDatabase onePassScratch;
        ScratchDatabase perColumnScratch;
        Connection onePass(onePassScratch.settings());
        Connection perColumn(perColumnScratch.settings());
        for (Connection* db : {&onePass, &perColumn}) {
            fillWithGaps(*db);
            if (oddColumn) {
                // The column is emptied first, so after the change to an enum it holds only NULLs.
                db->execute({u"update cadprod set gerencial=null"_s});
                db->execute({u"alter table cadprod modify gerencial enum('A','B') null"_s});
            }
        }
        // Both twins must have the same 116 columns for the comparison to mean anything.
        ASSERT_EQ(presentRepairColumns(onePass).size(), 116);
        const QStringList before = table(onePass);
        // Guards that the fill really left gaps in pcusto; otherwise the later check would prove
        // nothing.
        ASSERT_GT(empties(onePass, u"pcusto"_s), 5);

        zeroEmptyProductFields(onePass);
        repairColumnByColumn(perColumn);

        // Both repairs must end with identical contents, row by row.
        EXPECT_EQ(table(onePass), table(perColumn));
        EXPECT_NE(table(onePass), before);
        EXPECT_EQ(empties(onePass, u"pcusto"_s), 0);
        EXPECT_EQ(empties(onePass, u"lucrozero"_s), 0);
        // The last row is codprod 31, where nothing was empty.
        EXPECT_EQ(table(onePass).last(), before.last()) << "a row with nothing empty stays";
        if (oddColumn) {
            // The enum column cannot take 0, so its NULLs remain after either repair.
            EXPECT_GT(empties(onePass, u"gerencial"_s), 0) << "the odd column keeps its empty values";
        }
    }
}
