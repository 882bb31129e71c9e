// The client's model of what the server keeps when a double is written to a
// quantity column, checked against the server itself for each kind of column.
#include "stock/QuantityColumn.h"

#include "core/Errors.h"
#include "helpers/TestServer.h"

#include <QLocale>
#include <cmath>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

namespace {

// Ties at the last kept decimal, sums that are not exact in binary, values
// near the precision of a DECIMAL(15,4), negatives and tiny remainders.
const QList<double> values{0.0,       0.00005,      -0.00005,    0.00015,        1.00005,
                           2.675,     0.1 + 0.2,    1.0 / 3,     -2.0 / 3,       1234567890.12345,
                           -99.99995, 1e-9,         0.5,         -0.5,           1.5,
                           2.5,       123.44999999, 7.000049999, 99999999.99995, 1234.5678};

// A table estoquef of one row whose quantity column QT has the type under
// test.
class QuantityColumnTest : public ::testing::TestWithParam<const char*>
{
protected:
    QuantityColumnTest() : db(scratch.settings())
    {
        db.execute({u"create table estoquef (codestfil int primary key, QT "_s +
                    QString::fromLatin1(GetParam()) + u" null)"_s});
        db.execute({u"insert into estoquef values (1, 0)"_s});
    }

    ScratchDatabase scratch{ScratchDatabase::Schema::Empty};
    Connection db;
};

QString literal(double value)
{
    return QString::number(value, 'e', QLocale::FloatingPointShortest);
}

} // namespace

TEST_P(QuantityColumnTest, MatchesWhatTheServerKeeps)
{
    const QuantityColumn column = QuantityColumn::of(db, u"ESTOQUEF"_s, u"qt"_s);
    const auto held = [&] {
        return db.query({u"select cast(qt as double) from estoquef"_s}).value(0, 0).toDouble();
    };

    for (double value : values) {
        SCOPED_TRACE(literal(value).toStdString());
        // Written as a bound double, as a row is posted.
        db.execute({u"update estoquef set qt=:qt where codestfil=1"_s}, {{u"qt"_s, value}});
        const double kept = held();
        EXPECT_EQ(column.stored(value), kept);
        // What the row holds stays as it is when written again: a step that
        // adds nothing may keep it without working it out.
        EXPECT_EQ(column.stored(kept), kept);
        // Its literal writes it back unchanged.
        db.execute({u"update estoquef set qt=0 where codestfil=1"_s});
        db.execute(
            {u"update estoquef set qt="_s + column.sqlText(column.stored(value)) + u" where codestfil=1"_s});
        EXPECT_EQ(held(), kept);
        // A step added to what the row holds, as a sum is posted.
        db.execute({u"update estoquef set qt=ifnull(qt,0)+:qt where codestfil=1"_s}, {{u"qt"_s, 0.1}});
        EXPECT_EQ(column.stored(kept + 0.1), held());
    }
}

// What fits is what the server (in its default strict mode) takes: a figure
// that does not fit is never sent.
TEST_P(QuantityColumnTest, FitsWhatTheServerTakes)
{
    const QuantityColumn column = QuantityColumn::of(db, u"estoquef"_s, u"qt"_s);

    for (double value : {99999999999.9999,
                         99999999999.99995,
                         1e11,
                         -99999999999.9999,
                         -1e11,
                         9999999999.99,
                         1e10,
                         -1e10,
                         99999999999999999999.0,
                         1e20,
                         2147483647.0,
                         2147483648.0,
                         -2147483648.0,
                         -2147483649.0,
                         9.2e18,
                         1e19,
                         -1e19,
                         3.4e38,
                         3.5e38,
                         1e300,
                         -1e300}) {
        SCOPED_TRACE(literal(value).toStdString());
        const double stored = column.stored(value);
        if (!std::isfinite(stored)) {
            EXPECT_FALSE(column.fits(stored));
            continue;
        }
        bool taken = true;
        try {
            db.execute({u"update estoquef set qt="_s + literal(stored) + u" where codestfil=1"_s});
        } catch (const DbError&) {
            taken = false;
        }
        EXPECT_EQ(column.fits(stored), taken);
    }
}

INSTANTIATE_TEST_SUITE_P(ColumnTypes, QuantityColumnTest,
                         ::testing::Values("DECIMAL(15,4)", "decimal(12,2)", "DECIMAL(20,0)", "DOUBLE",
                                           "FLOAT", "INT", "BIGINT"),
                         [](const auto& info) {
                             QString name = QString::fromLatin1(info.param);
                             name.remove(u'(').remove(u')').replace(u',', u'_').replace(u' ', u'_');
                             return name.toStdString();
                         });
