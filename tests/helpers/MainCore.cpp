#include <QCoreApplication>
#include <QLocale>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Log lines and numbers are checked in the Brazilian regional formats.
    QLocale::setDefault(QLocale(QStringLiteral("pt_BR")));
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
