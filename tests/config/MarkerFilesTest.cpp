/*
 * Checks how marker files are found and read, inside a throwaway tree. Tree builds a drive root
 * "c" holding a bkp folder, plus a program folder, and writes files with put. The tests then check
 * four things: which of the two folders findSysTxt and findDesligaTxt prefer, how readFirstLine
 * and isServerMarker judge a file's first line, and whether ensureAutTxt creates its file only
 * when it is missing. Each test builds its own Tree, so no files carry over between tests.
 */
#include "config/MarkerFiles.h"

#include "config/Paths.h"
#include "core/Errors.h"
#include "helpers/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sentinora;

namespace {

// Fixture whose QTemporaryDir is removed, with everything in it, when the Tree goes out of scope.
struct Tree
{
    QTemporaryDir dir;
    // The root is the "c" folder and the program file is prog/sentinora, so programDirFile
    // resolves into prog.
    Paths paths{dir.filePath(QStringLiteral("c")), dir.filePath(QStringLiteral("prog/sentinora"))};
    Tree()
    {
        // Only bkp and prog are created; a file is written into whichever of the two folders a
        // test needs.
        QDir().mkpath(dir.filePath(QStringLiteral("c/bkp")));
        QDir().mkpath(dir.filePath(QStringLiteral("prog")));
    }
    // WriteOnly truncates, so writing the same path again replaces its old content; returning the
    // path lets the caller compare it with what a lookup returns.
    QString put(const QString& path, const QByteArray& content)
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }
};

} // namespace

// With a marker in only one folder, each lookup returns that folder's file; with both present,
// sys.txt is taken from bkp and desliga.txt from the program folder.
TEST(MarkerFiles, SysTxtInBkpWinsDesligaTxtInProgramFolderWins)
{
    Tree t;
    // An empty string means neither folder holds the marker.
    EXPECT_TRUE(markers::findSysTxt(t.paths).isEmpty());
    EXPECT_TRUE(markers::findDesligaTxt(t.paths).isEmpty());

    const QString progSys = t.put(t.paths.programDirFile(QStringLiteral("sys.txt")), "localhost\r\n");
    const QString bkpDesliga = t.put(t.paths.bkpFile(QStringLiteral("desliga.txt")), "22:30:00\n");
    EXPECT_EQ(markers::findSysTxt(t.paths), progSys);
    EXPECT_EQ(markers::findDesligaTxt(t.paths), bkpDesliga);

    const QString bkpSys = t.put(t.paths.bkpFile(QStringLiteral("sys.txt")), "outro\n");
    const QString progDesliga = t.put(t.paths.programDirFile(QStringLiteral("desliga.txt")), "23:00:00\n");
    EXPECT_EQ(markers::findSysTxt(t.paths), bkpSys);
    EXPECT_EQ(markers::findDesligaTxt(t.paths), progDesliga);
}

// The first line ends at LF or CRLF and keeps any other characters. Only an exact, case-sensitive
// "localhost" counts as the server marker, so "localhost " and "LOCALHOST" do not. An empty file
// and a leading newline both give an empty line.
TEST(MarkerFiles, FirstLineDecidesExactly)
{
    Tree t;
    const struct
    {
        QByteArray content;
        QString line;
        bool server;
    } cases[] = {
        {"localhost\r\nmore\r\n", QStringLiteral("localhost"), true},
        {"localhost", QStringLiteral("localhost"), true},
        {"localhost \n", QStringLiteral("localhost "), false},
        {"LOCALHOST\n", QStringLiteral("LOCALHOST"), false},
        {"", QString(), false},
        {"\nlocalhost\n", QString(), false},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same sys.txt, so only the current case's content is read.
        const QString path = t.put(t.paths.bkpFile(QStringLiteral("sys.txt")), c.content);
        const QString line = markers::readFirstLine(path);
        EXPECT_EQ(line, c.line) << c.content.constData();
        EXPECT_EQ(markers::isServerMarker(line), c.server) << c.content.constData();
    }
    // A missing file throws Error rather than reading as an empty line.
    EXPECT_THROW(markers::readFirstLine(t.paths.bkpFile(QStringLiteral("missing.txt"))), Error);
}

// ensureAutTxt creates a zero-byte file, leaves an existing one as it is (the 4 bytes of "kept"
// survive), and does not create a missing bkp folder.
TEST(MarkerFiles, AutTxtCreatedEmptyOnceAndFailsWithoutTheFolder)
{
    Tree t;
    const QString aut = t.paths.bkpFile(QStringLiteral("aut.txt"));
    markers::ensureAutTxt(t.paths);
    ASSERT_TRUE(QFileInfo::exists(aut));
    EXPECT_EQ(QFileInfo(aut).size(), 0);
    t.put(aut, "kept");
    markers::ensureAutTxt(t.paths);
    EXPECT_EQ(QFileInfo(aut).size(), 4);

    // The "nowhere" root is never created, so there is no bkp folder for aut.txt to go in.
    const Paths noBkp(t.dir.filePath(QStringLiteral("nowhere")), t.paths.programFile());
    EXPECT_THROW(markers::ensureAutTxt(noBkp), Error);
}
