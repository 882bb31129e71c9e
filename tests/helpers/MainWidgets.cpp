#include <QApplication>
#include <QLocale>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Log lines and labels are checked in the Brazilian regional formats.
    QLocale::setDefault(QLocale(QStringLiteral("pt_BR")));
    // Widget tests draw offscreen, also when the build lists them (no
    // display there) and on a desktop (no window pops up).
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As in the agent: a message box closed while no window is shown must
    // not end the event loop of the next test.
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
