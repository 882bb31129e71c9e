/*
 * Checks that StockBalance keeps its total as a whole count of ten-thousandths, rounding half to
 * even after every add, that set replaces the total and an overflowing add throws Error, and that
 * sqlText writes a point even under a comma locale. The rounding helpers and the time and date
 * helpers from StockValues are checked on their own.
 */
#include "stock/StockBalance.h"

#include "core/Errors.h"
#include "core/RegionalFormats.h"
#include "stock/StockValues.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <initializer_list>

using namespace sentinora;
using namespace Qt::StringLiterals;

TEST(StockBalance, RoundsEverySumToTenThousandthsHalvesToEven)
{
    struct Case
    {
        std::initializer_list<double> additions;
        qint64 expected;
    };
    // Each case feeds its additions in order to a fresh balance. For example, -3.5 then 1.25 gives
    // -35000 + 12500 = -22500, and 1e10 then 0.0001 gives 100000000000000 + 1.
    const Case cases[] = {
        {{0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1}, 10000}, // no drift over many additions
        {{0.00005}, 0},                                              // half a ten-thousandth: to the even 0
        {{0.00025}, 2},                                              // 2.5 -> 2
        {{-0.00025}, -2},                                            // -2.5 -> -2
        {{0.00004}, 0},
        {{0.00006}, 1},
        {{10.123449}, 101234},
        {{-3.5, 1.25}, -22500},
        {{0.00005, 0.00005}, 0}, // each sum rounds: 0.5 -> 0, then 0.5 -> 0 again
        {{0.00025, 0.00025}, 4}, // 2.5 -> 2, then 4.5 -> 4
        {{1e10, 0.0001}, 100000000000001},
    };
    for (const Case& c : cases) {
        StockBalance balance;
        for (double value : c.additions)
            balance.add(value);
        // The first addition is streamed with the failure so the failing case can be told apart.
        EXPECT_EQ(balance.tenThousandths(), c.expected) << *c.additions.begin();
    }

    StockBalance counted;
    counted.add(99);
    // The 99 added before is dropped: 7.00005 is 70000.5 ten-thousandths, which rounds to the even
    // 70000.
    counted.set(7.00005);
    EXPECT_EQ(counted.tenThousandths(), 70000) << "an inventory count replaces the balance, rounded";
    EXPECT_THROW(counted.add(1e300), Error);
}

TEST(StockBalance, WrittenAsTheShortestDecimalWithAPoint)
{
    // pt_BR writes its decimals with a comma, so every expected text having a point shows sqlText
    // ignores the locale's separator.
    const RegionalFormats brazil(QLocale(u"pt_BR"_s));
    const struct
    {
        double value;
        QString text;
    } cases[] = {
        {12.5, u"12.5"_s},
        {3, u"3"_s},
        {-3, u"-3"_s},
        {0.25, u"0.25"_s},
        {0, u"0"_s},
        {-0.0001, u"-0.0001"_s},
        {1234567.8912, u"1234567.8912"_s},
        {100000000000, u"100000000000"_s},
    };
    for (const auto& c : cases) {
        StockBalance balance;
        balance.set(c.value);
        EXPECT_EQ(balance.sqlText(brazil), c.text) << c.value;
    }
}

TEST(StockBalance, QuotaRoundingHalvesToEven)
{
    // 0.03125 is 1/32, exact in binary, so it is a true 312.5 ten-thousandths and goes to the even
    // 312; 0.09375 (3/32) gives 937.5, which goes to 938.
    EXPECT_DOUBLE_EQ(roundToTenThousandths(0.03125), 0.0312); // an exact half in binary
    EXPECT_DOUBLE_EQ(roundToTenThousandths(0.09375), 0.0938);
    EXPECT_DOUBLE_EQ(roundToTenThousandths(-0.03125), -0.0312);
    EXPECT_DOUBLE_EQ(roundToTenThousandths(2.71828), 2.7183);
    EXPECT_DOUBLE_EQ(roundHalfEven(2.5), 2.0);
    EXPECT_DOUBLE_EQ(roundHalfEven(3.5), 4.0);
    EXPECT_DOUBLE_EQ(roundHalfEven(-2.5), -2.0);
    EXPECT_DOUBLE_EQ(roundHalfEven(-3.5), -4.0);
}

TEST(StockValues, TimesGoBetweenQuotesAsDigitsAndColonsOnly)
{
    EXPECT_EQ(timeText(QTime(14, 0)), u"14:00:00"_s);
    EXPECT_EQ(timeText(QVariant()), QString());
    EXPECT_EQ(timeText(u"25:30:00"_s), u"25:30:00"_s);
    // Every character but digits and colons is dropped, leaving the digits of the quoted part.
    EXPECT_EQ(timeText(u"14:00' or '1'='1"_s), u"14:0011"_s);
    EXPECT_EQ(dateOrZero(QVariant()), QDate(1899, 12, 30));
}
