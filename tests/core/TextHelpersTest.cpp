/*
 * Checks the text helpers: SoNumeros keeps only ASCII digits, TrocaVirgula turns commas into dots,
 * and dateDigits gives a date as yyyyMMdd.
 */
#include "core/TextHelpers.h"

#include "helpers/QtPrinters.h"

#include <gtest/gtest.h>

using namespace sentinora;

// Digits keep their order and everything else is dropped. When nothing is left, including for an
// empty input or Arabic-Indic digits, the result is eleven zeros.
TEST(TextHelpers, SoNumerosKeepsDigitsInOrder)
{
    const struct
    {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("12.345-6"), QStringLiteral("123456")},
        {QStringLiteral(" 7 "), QStringLiteral("7")},
        {QStringLiteral("00.000.000/0000-00"), QStringLiteral("00000000000000")},
        {QStringLiteral("abc"), QStringLiteral("00000000000")},
        {QString(), QStringLiteral("00000000000")},
        {QStringLiteral("١٢"), QStringLiteral("00000000000")}, // other scripts' digits are not 0..9
        {QStringLiteral("7; drop table cadprod"), QStringLiteral("7")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SoNumeros(c.in), c.out) << c.in.toStdString();
}

// Every comma becomes a dot, not only the first, and text without a comma comes back unchanged.
TEST(TextHelpers, TrocaVirgulaReplacesEveryComma)
{
    EXPECT_EQ(TrocaVirgula(QStringLiteral("12,5")), QStringLiteral("12.5"));
    EXPECT_EQ(TrocaVirgula(QStringLiteral("1,2,3")), QStringLiteral("1.2.3"));
    EXPECT_EQ(TrocaVirgula(QStringLiteral("-3")), QStringLiteral("-3"));
}

TEST(TextHelpers, DateDigits)
{
    // Month and day are zero-padded to two digits, so 1 January 2000 gives "20000101".
    EXPECT_EQ(dateDigits(QDate(2000, 1, 1)), QStringLiteral("20000101"));
    EXPECT_EQ(dateDigits(QDate(2025, 12, 31)), QStringLiteral("20251231"));
}
