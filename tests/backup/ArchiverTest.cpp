/*
 * Tests Archiver, which packs backup scripts into archives through an external program and keeps
 * each script's outcome. The first two tests cover the argument list built for each kind and the
 * search for a program on a path. The others run real jobs, either with the real 7zz executable or
 * with small shell wrappers put first on the search path that make it fail after packing, get
 * killed, or linger. start() launches a job and returns the archive path at once; waitForAll must
 * finish before status(), archived(), the finished signal and the activity log are checked. A
 * failed or cut-short archive must never take its final name, and deleteEarlierScripts must keep
 * the script whose archive is not good.
 */
#include "backup/Archiver.h"

#include "backup/BackupCycle.h"
#include "helpers/BackupFixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

TEST(Archiver, EachArchiverGetsItsArgumentList)
{
    const QString script = u"/c/bkp/bkp/loja_03022025_090507_backup.sql"_s;
    // The script path without ".sql"; each kind adds its own extension to it.
    const QString base = u"/c/bkp/bkp/loja_03022025_090507_backup"_s;
    struct Case
    {
        Archiver::Kind kind;
        QStringList arguments;
    };
    for (const Case& c : {
             // The WinRar kind packs everything matching base*.* rather than naming the script,
             // while the other two kinds end with "--" and the script alone.
             Case{Archiver::Kind::WinRar,
                  {u"a"_s, u"-r"_s, u"-ep"_s, u"-ibck"_s, base + u".rar"_s, base + u"*.*"_s}},
             Case{Archiver::Kind::Rar, {u"a"_s, u"-ep"_s, u"-idq"_s, u"--"_s, base + u".rar"_s, script}},
             Case{Archiver::Kind::SevenZip,
                  {u"a"_s, u"-t7z"_s, u"-mx=1"_s, u"-bso0"_s, u"-bsp0"_s, u"-y"_s, u"--"_s, base + u".7z"_s,
                   script}},
         }) {
        // The program path plays no part in the list; only the kind and the paths do.
        EXPECT_EQ(Archiver::arguments(Archiver::Program{u"x"_s, c.kind}, script, base,
                                      Archiver::archivePath(Archiver::Program{u"x"_s, c.kind}, base)),
                  c.arguments);
    }
}

TEST(Archiver, FindsSevenZipOnThePathAndNothingWhereNoneIsInstalled)
{
    // No search path given, so the system's own is used; this needs a 7zz executable installed
    // where the tests run.
    const auto found = Archiver::find(Paths(u"/c"_s, u"/p/sentinora"_s));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->kind, Archiver::Kind::SevenZip);
    QTemporaryDir empty(testTempTemplate());
    // A folder with no archiver in it as the only place searched: nothing is found.
    EXPECT_FALSE(Archiver::find(Paths(u"/c"_s, u"/p/sentinora"_s), {empty.path()}).has_value());
}

TEST(Archiver, KeepsHowEachArchiverEnded)
{
    QTemporaryDir dir(testTempTemplate());
    const auto sevenZip = Archiver::find(Paths(dir.path(), u"/p/sentinora"_s));
    ASSERT_TRUE(sevenZip.has_value());
    const QByteArray content = QByteArray("-- script\n").repeated(1000);
    const QString good = dir.filePath(u"a_backup.sql"_s);
    const QString failing = dir.filePath(u"b_backup.sql"_s);
    writeFile(good, content);
    // The failing script is missing: 7-Zip ends with an error code.
    // An archive that exists already is another backup's: never added to.
    const QString other = dir.filePath(u"c_backup.sql"_s);
    writeFile(other, content);
    // An existing archive at the target name: the job must fail and leave these bytes untouched.
    writeFile(dir.filePath(u"c_backup.7z"_s), "another backup");

    ActivityLog log;
    BackupState state(log);
    Archiver& archiver = state.archiver();
    QList<bool> ended;
    QObject::connect(&archiver, &Archiver::finished,
                     [&ended](const QString&, bool succeeded, const QString&) { ended.append(succeeded); });
    // start returns the script path minus ".sql" plus ".7z".
    EXPECT_EQ(archiver.start(*sevenZip, good, good.chopped(4)), good.chopped(4) + u".7z"_s);
    archiver.start(*sevenZip, failing, failing.chopped(4));
    archiver.start(*sevenZip, other, other.chopped(4));
    // start does not wait: the job is still running right after it.
    EXPECT_EQ(archiver.status(good), Archiver::Status::Running);
    // Up to 60 s; ASSERT stops the test rather than checking unfinished jobs.
    ASSERT_TRUE(archiver.waitForAll(60000));

    EXPECT_EQ(archiver.status(good), Archiver::Status::Succeeded);
    EXPECT_TRUE(archiver.archived(good));
    EXPECT_EQ(sevenZipContent(good.chopped(4) + u".7z"_s), content);
    EXPECT_EQ(archiver.status(failing), Archiver::Status::Failed);
    EXPECT_FALSE(archiver.archived(failing));
    EXPECT_EQ(archiver.status(other), Archiver::Status::Failed);
    EXPECT_EQ(readFile(dir.filePath(u"c_backup.7z"_s)), QByteArray("another backup"));
    // A script never passed to start reports NotStarted.
    EXPECT_EQ(archiver.status(dir.filePath(u"d_backup.sql"_s)), Archiver::Status::NotStarted);
    EXPECT_EQ(archiver.runningCount(), 0);
    std::sort(ended.begin(), ended.end());
    EXPECT_EQ(ended, (QList<bool>{false, false, true}));
    // The failures are reported in the activity log; a success is not.
    const QStringList errors = log.lines().filter(u"Erro ao compactar arquivo: "_s);
    ASSERT_EQ(errors.size(), 2);
    // The already-existing archive is logged before the failing job's exit code, "código 1" being
    // that exit code.
    EXPECT_EQ(errors[0],
              u"Erro ao compactar arquivo: "_s + other.chopped(4) + u".7z o arquivo compactado já existe"_s);
    EXPECT_TRUE(
        errors[1].startsWith(u"Erro ao compactar arquivo: "_s + failing.chopped(4) + u".7z código 1"_s))
        << errors[1].toStdString();

    // An archive that disappears afterwards is no longer good.
    QFile::remove(good.chopped(4) + u".7z"_s);
    // archived() looks at the file on disk, not only at the stored status.
    EXPECT_FALSE(archiver.archived(good));
}

// A 7-Zip that ends with status 0 after writing an archive with one byte
// flipped (only the test of the archive can tell), and one killed half-way
// through the archive: neither archive ever has its own name, and no part
// of it is left behind.
TEST(Archiver, AnArchiveThatFailsOrIsCutShortNeverHasItsNameAndItsScriptStays)
{
    const QString real = QStandardPaths::findExecutable(u"7zz"_s);
    ASSERT_FALSE(real.isEmpty());
    struct Case
    {
        const char* name;
        QByteArray afterPacking; // shell run after the real 7-Zip packed "$archive"
        QString detail;
    };
    // Flips one byte of the packed archive so that the process still ends with status 0 and only
    // testing the archive can catch it.
    const QByteArray flip =
        "/usr/bin/python3 -c 'import sys; p = sys.argv[1]; b = bytearray(open(p, \"rb\").read()); "
        "b[48] ^= 0xFF; open(p, \"wb\").write(b)' \"$archive\"\n";
    for (const Case& c : {
             Case{"flipped byte", flip, u"falhou no teste"_s},
             Case{"killed", "truncate -s 100 \"$archive\"; kill -9 $$\n", u"interrompido"_s},
         }) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir(testTempTemplate());
        const QString bin = dir.filePath(u"bin"_s);
        QDir().mkpath(bin);
        // The wrapper runs the real 7zz with all arguments and passes on a failing exit code. It
        // stops with 0 for any command but "a"; otherwise it takes the second-to-last argument,
        // which in the SevenZip list is the archive path before the script, and then runs the
        // case's tail.
        writeFile(bin + u"/7zz"_s, "#!/bin/sh\n\"" + real.toUtf8() +
                                       "\" \"$@\" || exit $?\n"
                                       "[ \"$1\" = a ] || exit 0\n"
                                       "eval archive=\\${$(($# - 1))}\n" +
                                       c.afterPacking);
        QFile::setPermissions(bin + u"/7zz"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        BackupRig rig(serverSettings());
        // Puts the wrapper's folder first, so find picks the wrapper instead of the real 7zz.
        rig.state.archiverSearchPath = {bin};
        const auto faulty = Archiver::find(rig.ctx().paths, rig.state.archiverSearchPath);
        ASSERT_TRUE(faulty.has_value());
        QDir().mkpath(rig.scriptFolder());
        const QDateTime yesterday = rig.services.clock.now().addDays(-1);
        const QString script = rig.scriptOf(u"loja"_s, yesterday);
        QByteArray content;
        for (int i = 0; i < 20000; ++i)
            content += "INSERT INTO `t` VALUES (" + QByteArray::number(i * 7919 % 100003) + ");\n";
        writeFile(script, content);
        // Dated yesterday so that deleteEarlierScripts treats it as an earlier day's script.
        setModified(script, yesterday);

        Archiver& archiver = rig.state.archiver();
        const QString archive = archiver.start(*faulty, script, script.chopped(4));
        ASSERT_TRUE(archiver.waitForAll(60000));
        EXPECT_FALSE(QFileInfo::exists(archive));
        // "*.7z*" also matches any temporary name built on the archive's, so no leftover part may
        // remain.
        EXPECT_EQ(QDir(rig.scriptFolder()).entryList({u"*.7z*"_s}, QDir::Files), QStringList());
        EXPECT_EQ(archiver.status(script), Archiver::Status::Failed);
        EXPECT_FALSE(archiver.archived(script));
        const QStringList errors =
            rig.services.log.lines().filter(u"Erro ao compactar arquivo: "_s + archive);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].contains(c.detail)) << errors[0].toStdString();

        // Step 3 of the cycle keeps the script of yesterday: its archive is not good.
        rig.state.memArquivo.append(script);
        deleteEarlierScripts(rig.ctx(), rig.state);
        EXPECT_TRUE(QFileInfo::exists(script));
    }
}

// What a killed run's archiver left goes; what this one's is writing stays.
TEST(Archiver, RemovesOnlyTheTemporaryArchivesNobodyHereWrites)
{
    QTemporaryDir dir(testTempTemplate());
    const QString real = QStandardPaths::findExecutable(u"7zz"_s);
    ASSERT_FALSE(real.isEmpty());
    // Packs, then lingers before it ends: its archive is still unfinished.
    const QString bin = dir.filePath(u"bin"_s);
    QDir().mkpath(bin);
    // Packs with the real 7zz, then sleeps 2 s before exiting 0, so the archive stays unfinished
    // while the job runs.
    writeFile(bin + u"/7zz"_s,
              "#!/bin/sh\n\"" + real.toUtf8() + "\" \"$@\" || exit $?\n[ \"$1\" = a ] && sleep 2\nexit 0\n");
    QFile::setPermissions(bin + u"/7zz"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const auto slow = Archiver::find(Paths(dir.path(), u"/p/sentinora"_s), {bin});
    ASSERT_TRUE(slow.has_value());

    // A temporary archive with no running job behind it, as a killed run would leave.
    const QString left = dir.filePath(u"a_01012026_000000_backup.7z.tmp"_s);
    writeFile(left, "half an archive");
    const QString script = dir.filePath(u"b_backup.sql"_s);
    writeFile(script, QByteArray("-- script\n").repeated(1000));
    ActivityLog log;
    BackupState state(log);
    const QString archive = state.archiver().start(*slow, script, script.chopped(4));
    const QDeadlineTimer deadline(20000);
    // Polls every 20 ms, for up to 20 s, until the running job's temporary file exists.
    while (!QFileInfo::exists(Archiver::temporaryPath(archive)) && !deadline.hasExpired())
        QThread::msleep(20);
    // Must still be running, or the next check would not prove that a live job's temporary file is
    // spared.
    ASSERT_EQ(state.archiver().status(script), Archiver::Status::Running);
    // Only the abandoned file is removed; the running job's file survives and becomes the archive
    // checked below.
    EXPECT_EQ(state.archiver().removeAbandoned(dir.path()), QStringList{left});
    ASSERT_TRUE(state.archiver().waitForAll(60000));
    EXPECT_TRUE(state.archiver().archived(script));
    EXPECT_EQ(sevenZipContent(archive), QByteArray("-- script\n").repeated(1000));
}
