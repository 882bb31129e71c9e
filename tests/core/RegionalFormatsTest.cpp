/*
 * Checks RegionalFormats built from a QLocale: Brazilian date and time formats without a zone,
 * parsing, separators, and plainNumber's shortest text using the locale's decimal separator.
 */
#include "core/RegionalFormats.h"

#include "helpers/QtPrinters.h"

#include <gtest/gtest.h>

using namespace sentinora;

TEST(RegionalFormats, BrazilianDateAndTimeWithoutZone)
{
    const RegionalFormats f(QLocale(QStringLiteral("pt_BR")));
    EXPECT_EQ(f.shortDateFormat(), QStringLiteral("dd/MM/yyyy"));
    // No "t" in the long time format means no time zone is shown.
    EXPECT_FALSE(f.longTimeFormat().contains(u't'));
    const QDateTime moment(QDate(2025, 5, 9), QTime(6, 5, 3));
    EXPECT_EQ(f.dateTime(moment), QStringLiteral("09/05/2025 06:05:03"));
    EXPECT_EQ(f.time(QTime(22, 30, 0)), QStringLiteral("22:30:00"));
    // parseDate reads the same dd/MM/yyyy form that shortDateFormat gives.
    EXPECT_EQ(f.parseDate(QStringLiteral("01/01/2000")), QDate(2000, 1, 1));
    EXPECT_EQ(f.decimalSeparator(), u',');
    EXPECT_EQ(f.thousandsSeparator(), u'.');
}

// plainNumber gives the shortest form. It has no thousands grouping and no exponent, and it keeps
// a negative sign. Under pt_BR, 1234567.8912 becomes "1234567,8912" and 0.0001 stays "0,0001".
TEST(RegionalFormats, PlainNumberIsShortestWithRegionalSeparator)
{
    const RegionalFormats br(QLocale(QStringLiteral("pt_BR")));
    const RegionalFormats c(QLocale::c());
    const struct
    {
        double value;
        QString br;
        QString c;
    } cases[] = {
        {12.5, QStringLiteral("12,5"), QStringLiteral("12.5")},
        {-3, QStringLiteral("-3"), QStringLiteral("-3")},
        {0.25, QStringLiteral("0,25"), QStringLiteral("0.25")},
        {0, QStringLiteral("0"), QStringLiteral("0")},
        {0.0001, QStringLiteral("0,0001"), QStringLiteral("0.0001")},
        {1234567.8912, QStringLiteral("1234567,8912"), QStringLiteral("1234567.8912")},
        {-0.0005, QStringLiteral("-0,0005"), QStringLiteral("-0.0005")},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(br.plainNumber(k.value), k.br);
        EXPECT_EQ(c.plainNumber(k.value), k.c);
    }
}
