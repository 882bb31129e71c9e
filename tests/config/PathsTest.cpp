/*
 * Checks how Paths maps Windows-style paths under a root. The drive prefix becomes the root,
 * backslashes become slashes, and folder names are lower-cased while a final file or folder name
 * keeps its case. A trailing separator marks every segment as a folder, so all of them are
 * lower-cased. It also checks the helpers that build bkp, program-folder and programas paths.
 */
#include "config/Paths.h"

#include "helpers/QtPrinters.h"

#include <gtest/gtest.h>

using namespace sentinora;

TEST(Paths, MapsDriveCUnderTheRootWithLowerCaseFolders)
{
    // The root is given with a trailing slash; the expected results show it is not doubled when
    // segments are appended.
    const Paths paths(QStringLiteral("/srv/c/"), QStringLiteral("/opt/sentinora/bin/sentinora"));
    const struct
    {
        QString windows;
        QString mapped;
    } cases[] = {
        {QStringLiteral("c:\\bkp\\aut.txt"), QStringLiteral("/srv/c/bkp/aut.txt")},
        {QStringLiteral("C:\\BKP\\BKP\\"), QStringLiteral("/srv/c/bkp/bkp/")},
        {QStringLiteral("c:\\bkp\\bkp\\2025_05_09_140709"),
         QStringLiteral("/srv/c/bkp/bkp/2025_05_09_140709")},
        {QStringLiteral("C:\\Corvale\\Salvanir.exe"), QStringLiteral("/srv/c/corvale/Salvanir.exe")},
        {QStringLiteral("C:\\bkp\\Nfe"), QStringLiteral("/srv/c/bkp/Nfe")},
        {QStringLiteral("c:\\"), QStringLiteral("/srv/c/")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(paths.fromWindows(c.windows), c.mapped) << c.windows.toStdString();
    // bkpDir keeps its trailing slash, while programDir below has none.
    EXPECT_EQ(paths.bkpDir(), QStringLiteral("/srv/c/bkp/"));
    EXPECT_EQ(paths.bkpFile(QStringLiteral("sys.txt")), QStringLiteral("/srv/c/bkp/sys.txt"));
    EXPECT_EQ(paths.programDir(), QStringLiteral("/opt/sentinora/bin"));
    EXPECT_EQ(paths.programDirFile(QStringLiteral("sys.txt")), QStringLiteral("/opt/sentinora/bin/sys.txt"));
    // The maker's programs and libraries live under the root, never beside the agent.
    EXPECT_EQ(paths.programsFile(QStringLiteral("zlib1.dll")), QStringLiteral("/srv/c/programas/zlib1.dll"));
}
