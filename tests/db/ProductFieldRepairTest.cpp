#include "db/ProductFieldRepair.h"

#include "support/ShopBuilder.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

namespace {

// Each listed column of a product: its value, NULL as "NULL".
QStringList valuesOf(Connection& db, int codprod)
{
    const ResultSet row = db.query({u"select * from cadprod where codprod=%1"_s.arg(codprod)});
    QStringList values;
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
    ASSERT_EQ(productRepairColumns().size(), 117);
    shop.insert(u"cadprod"_s, {{u"codprod"_s, 1}}); // every number empty
    shop.insert(u"cadprod"_s,
                {{u"codprod"_s, 2}, {u"peso"_s, 2.5}, {u"percfrete"_s, -1}, {u"lucrozero"_s, 7}});

    CorrigeCampos(db);

    EXPECT_EQ(valuesOf(db, 1), QStringList(117, u"0"_s)) << "every column of the list exists and is repaired";
    const QStringList second = valuesOf(db, 2);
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
    db.execute({u"alter table cadprod drop column PEDRA"_s});
    ShopBuilder(db).insert(u"cadprod"_s, {{u"codprod"_s, 1}});

    EXPECT_NO_THROW(CorrigeCampos(db));

    QStringList expected(117, u"0"_s);
    expected[productRepairColumns().indexOf(u"PEDRA"_s)] = u"missing"_s;
    EXPECT_EQ(valuesOf(db, 1), expected);
}

// Without the table every statement fails; none of it reaches the caller.
TEST(ProductFieldRepair, ADatabaseWithoutProductsIsLeftAlone)
{
    ScratchDatabase scratch(ScratchDatabase::Schema::Empty);
    Connection db(scratch.settings());
    EXPECT_NO_THROW(CorrigeCampos(db));
}
