// The ledger rows as the product stock reads them: one text per row, turned
// into the same numbers the database driver gives for the columns.
#include "stock/LedgerRow.h"

#include "core/Errors.h"
#include "helpers/TestServer.h"
#include "stock/ProductLedger.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

namespace {

// The types of the quantity columns: those the ledger's union gives them on
// the shop's tables, and DOUBLE, whose text may carry an exponent.
class LedgerRowTypes : public ::testing::TestWithParam<std::pair<const char*, const char*>>
{
};

} // namespace

TEST_P(LedgerRowTypes, TextGivesWhatTheDriverGivesForEachColumn)
{
    ScratchDatabase scratch{ScratchDatabase::Schema::Empty};
    Connection db(scratch.settings());
    db.execute({u"create table razao (n bigint unsigned not null auto_increment primary key,"_s,
                u" codprod int not null, saida "_s + QString::fromLatin1(GetParam().first) +
                    u" null, entradas "_s + QString::fromLatin1(GetParam().second) +
                    u" null, inventario int null)"_s});
    db.execute({u"insert into razao (codprod, saida, entradas, inventario) values"_s,
                u" (1, 0, 12.5, 0), (1, -3.0001, 0.0001, null), (2, null, null, 1), (2, 7.25, 7.25, 1),"_s,
                u" (3, -99999999999.9999, 0.3, 0), (2147483647, 1234567890123456789012345678901234.5678,"_s,
                u" -123456789012345678901234567890123.4567, 0), (4, 0.1, -0.0003, 2)"_s});

    std::vector<LedgerRow> expected;
    db.forEachRow({u"select codprod, saida, entradas, inventario from razao order by n"_s},
                  [&](const QSqlQuery& row) {
                      expected.push_back({row.value(0).toLongLong(), row.value(1).toDouble(),
                                          row.value(2).toDouble(), row.value(3).toInt() == 1});
                  });
    std::vector<LedgerRow> read;
    // Two pages of numbers, the second beyond the last row.
    for (const auto& [first, last] : {std::pair{1, 4}, std::pair{5, 9}}) {
        db.forEachRow(ProductLedger::rowTexts(u"razao"_s, first, last), [&](const QSqlQuery& row) {
            read.push_back(LedgerRow::fromText(row.value(0).toString()));
        });
    }
    EXPECT_EQ(db.query(ProductLedger::lastRow(u"razao"_s)).value(0, 0).toLongLong(), 7);

    ASSERT_EQ(read.size(), expected.size());
    for (size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i].codprod, expected[i].codprod);
        EXPECT_EQ(read[i].out, expected[i].out);
        EXPECT_EQ(read[i].in, expected[i].in);
        EXPECT_EQ(read[i].count, expected[i].count);
    }
    // An empty quantity reads as 0; only 1 marks an inventory row.
    EXPECT_EQ(read[2].out, 0.0);
    EXPECT_TRUE(read[2].count);
    EXPECT_FALSE(read[6].count);
}

INSTANTIATE_TEST_SUITE_P(Columns, LedgerRowTypes,
                         ::testing::Values(std::pair{"decimal(38,4)", "decimal(37,4)"},
                                           std::pair{"double", "double"}),
                         [](const auto& info) { return info.index == 0 ? "Decimal" : "Double"; });

TEST(LedgerRow, AnyOtherTextIsAnError)
{
    for (const QString& text :
         {u""_s, u"1 2 3"_s, u" 1 2 0"_s, u"x 1 2 0"_s, u"1 1,5 2 0"_s, u"1 2 3 0 5"_s, u"1 - 2 0"_s,
          u"1 2  3 0"_s, u"1 2 3 0x1"_s, u"1 2 3 1e0"_s, u"1 2 inf 0"_s}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_THROW(LedgerRow::fromText(text), Error);
    }
    const LedgerRow row = LedgerRow::fromText(u"42 -1.5 2.25 1");
    EXPECT_EQ(row.codprod, 42);
    EXPECT_EQ(row.out, -1.5);
    EXPECT_EQ(row.in, 2.25);
    EXPECT_TRUE(row.count);
}
