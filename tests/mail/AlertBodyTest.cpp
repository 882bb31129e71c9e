/*
 * Checks the plain text builders behind the alert mails: numbers in a locale's separators, the
 * used-space percentage, the disk lines, the company block, the sender name and the recipient
 * list. Each builder gets fixed inputs and a RegionalFormats, so pt_BR and en_US output can be set
 * side by side. The whole output is compared, and no database, clock or mail server takes part.
 */
#include "mail/AlertBody.h"

#include "config/Settings.h"
#include "core/RegionalFormats.h"
#include "db/Company.h"

#include <gtest/gtest.h>

using namespace sentinora;

namespace {

// Binary gigabyte: 500 * GB prints as "500,00 GB", so sizes are divided by 1024³ and not by 10⁹.
constexpr qint64 GB = 1024LL * 1024 * 1024;

} // namespace

TEST(AlertBody, NumberFormatsInRegionalSeparators)
{
    const RegionalFormats br{QLocale(QStringLiteral("pt_BR"))};
    const RegionalFormats us{QLocale(QStringLiteral("en_US"))};
    // Each row fixes one format. integerDigits is the least number of whole digits, padded with
    // zeros (3.4 gives "03"), and decimals rounds a half up (5.25 gives "05,3", 75.56 gives "76").
    // grouped adds thousands separators. A negative that rounds to zero loses its sign (-0.001
    // gives "00,0"), while -1500 keeps it.
    const struct
    {
        double value;
        int integerDigits;
        int decimals;
        bool grouped;
        QString brazil;
        QString english;
    } cases[] = {
        // "00.0"
        {100.0, 2, 1, false, QStringLiteral("100,0"), QStringLiteral("100.0")},
        {5.25, 2, 1, false, QStringLiteral("05,3"), QStringLiteral("05.3")},
        {0.04, 2, 1, false, QStringLiteral("00,0"), QStringLiteral("00.0")},
        // "00 %" (the percent sign is added by the caller)
        {75.56, 2, 0, false, QStringLiteral("76"), QStringLiteral("76")},
        {3.4, 2, 0, false, QStringLiteral("03"), QStringLiteral("03")},
        // "##,##0.00"
        {1234567.891, 1, 2, true, QStringLiteral("1.234.567,89"), QStringLiteral("1,234,567.89")},
        {500.0, 1, 2, true, QStringLiteral("500,00"), QStringLiteral("500.00")},
        {0.5, 1, 2, true, QStringLiteral("0,50"), QStringLiteral("0.50")},
        {-1500.0, 1, 2, true, QStringLiteral("-1.500,00"), QStringLiteral("-1,500.00")},
        {-0.001, 2, 1, false, QStringLiteral("00,0"), QStringLiteral("00.0")},
    };
    for (const auto& c : cases) {
        // Both outputs come from the same row, so the locales may differ only in their separators,
        // never in digits, padding or sign.
        EXPECT_EQ(formatNumber(c.value, c.integerDigits, c.decimals, c.grouped, br), c.brazil) << c.value;
        EXPECT_EQ(formatNumber(c.value, c.integerDigits, c.decimals, c.grouped, us), c.english) << c.value;
    }
}

TEST(AlertBody, UsedPercentIsExactAtTheThreshold)
{
    // 7555 of 10000 parts used, on a drive of about a terabyte.
    const qint64 part = 100LL * 1024 * 1024;
    // 10000 - 2445 = 7555 parts used, exactly 75.55 %, which must not count as above the
    // threshold. With 2444 parts free, 7556 are used, 75.56 %, which does.
    EXPECT_FALSE(usedPercent(10000 * part, 2445 * part) > 75.55);
    EXPECT_TRUE(usedPercent(10000 * part, 2444 * part) > 75.55);
    // (500 - 100) / 500 gives exactly 80 %.
    EXPECT_DOUBLE_EQ(usedPercent(500 * GB, 100 * GB), 80.0);
}

TEST(AlertBody, DiskAlertLinesFor500GBWith100Free)
{
    const RegionalFormats br{QLocale(QStringLiteral("pt_BR"))};
    // Each value line is followed by a line of five blanks. Used is size minus free, 400,00 GB,
    // and the percentage keeps one decimal.
    const QStringList expected{
        QStringLiteral("Espaço Disco do Servidor: 500,00 GB Tamanho do HD"),
        QStringLiteral("     "),
        QStringLiteral("Espaço Livre do Servidor: 100,00 GB Livres no HD"),
        QStringLiteral("     "),
        QStringLiteral("Espaço Usado do Servidor: 400,00 GB Usados do HD"),
        QStringLiteral("     "),
        QStringLiteral("Percentual  Espaço Usado: 80,0 %"),
        QStringLiteral("     "),
    };
    EXPECT_EQ(diskAlertLines(500 * GB, 100 * GB, br), expected);
}

TEST(AlertBody, CompanyBlockLineByLine)
{
    const RegionalFormats br{QLocale(QStringLiteral("pt_BR"))};
    Company company;
    company.fantasia = QStringLiteral("Loja Açaí");
    company.endereco = QStringLiteral("Rua das Flores");
    company.numero = QStringLiteral("12");
    company.cidade = QStringLiteral("Recife");
    company.email = QStringLiteral("loja@exemplo.com.br");
    company.telefone = QStringLiteral("(81) 3333-4444");
    // A missing bairro still leaves "Bairro: " with nothing after it. The third and eleventh lines
    // are null strings; the eleventh is where a second phone goes, and none is set here. The date
    // is dd/MM/yyyy and carries the seconds of the given time.
    const QStringList expected{
        QStringLiteral("Sistema de Backup"),
        QStringLiteral(" "),
        QString(),
        QStringLiteral("Empresa:"),
        QStringLiteral("Loja Açaí"),
        QStringLiteral("Endereço: Rua das Flores, 12"),
        QStringLiteral("Bairro: "),
        QStringLiteral("Cidade: Recife"),
        QStringLiteral("loja@exemplo.com.br"),
        QStringLiteral("(81) 3333-4444"),
        QString(),
        QStringLiteral("Enviado em 09/05/2025 às 14:07:03"),
    };
    EXPECT_EQ(companyBlock(company, QDateTime(QDate(2025, 5, 9), QTime(14, 7, 3)), br), expected);
    // The fixed title, two blanks and a dash, then the fantasia.
    EXPECT_EQ(alertSenderName(company), QStringLiteral("Sistema de Backup  - Loja Açaí"));

    MailSettings mail;
    mail.copy = QStringLiteral("monitor@fabricante.test");
    mail.support = QStringLiteral("suporte@fabricante.test");
    // Copy first, then support, joined by ';' with no blanks.
    EXPECT_EQ(alertRecipients(mail), QStringLiteral("monitor@fabricante.test;suporte@fabricante.test"));
}
