/*
 * Checks Company::read against a scratch database filled through ShopBuilder. With no rows, found
 * is false and the texts are empty. With two companies, only the first row (codempresa 1) is read,
 * and a NULL column reads as empty text.
 */
#include "db/Company.h"

#include "helpers/ShopBuilder.h"
#include "helpers/TestServer.h"

#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;

TEST(Company, FirstRowOrEmptyTexts)
{
    ScratchDatabase scratch;
    Connection db(scratch.settings());
    Company none = Company::read(db);
    EXPECT_FALSE(none.found);
    EXPECT_TRUE(none.cnpj.isEmpty());

    ShopBuilder shop(db);
    shop.company(1, QStringLiteral("24.615.908/0001-53"),
                 {{QStringLiteral("email"), QStringLiteral("loja@exemplo.com.br")},
                  {QStringLiteral("fantasia"), QStringLiteral("Loja Açaí")},
                  {QStringLiteral("bairro"), QVariant()}});
    // A second company is added to show that read takes the first row, not the last.
    shop.company(2, QStringLiteral("24.615.908/0002-34"));
    const Company c = Company::read(db);
    EXPECT_TRUE(c.found);
    // codempresa comes back as text, "1", not as a number.
    EXPECT_EQ(c.codempresa, QStringLiteral("1"));
    EXPECT_EQ(c.cnpj, QStringLiteral("24.615.908/0001-53"));
    EXPECT_EQ(c.email, QStringLiteral("loja@exemplo.com.br"));
    EXPECT_EQ(c.fantasia, QStringLiteral("Loja Açaí"));
    EXPECT_TRUE(c.bairro.isEmpty());
}
