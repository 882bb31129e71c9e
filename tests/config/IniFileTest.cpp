/*
 * Checks IniFile's reading and saving. Reading follows Windows rules: section and key names match
 * regardless of case, values are trimmed, CRLF is accepted, and lines starting with ; are
 * comments. Missing keys, missing files and non-numeric integers give the caller's default. Saving
 * rewrites only the keys that were set, keeps comments and other sections, and leaves the file
 * owner-only. It also succeeds when the folder accepts no new file. The write and read helpers
 * handle raw bytes without checking for errors.
 */
#include "config/IniFile.h"

#include "helpers/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace sentinora;

namespace {
// Overwrites x.ini in the folder with the given bytes and returns its path.
QString write(const QTemporaryDir& dir, const QByteArray& content)
{
    const QString path = dir.filePath(QStringLiteral("x.ini"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path;
}
QByteArray read(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
} // namespace

TEST(IniFile, ReadsLikeWindowsIniFiles)
{
    QTemporaryDir dir;
    const QString path =
        write(dir, "; comment\r\n[Conexao]\r\n senha = a;b,c \r\nPorta=3307\r\n[Email]\r\nPorta=x\r\n");
    IniFile ini(path);
    ini.load();
    // CONEXAO matches [Conexao] and Senha matches " senha ", and the value comes back without its
    // surrounding spaces.
    EXPECT_EQ(ini.value(QStringLiteral("CONEXAO"), QStringLiteral("Senha")), QStringLiteral("a;b,c"));
    EXPECT_EQ(ini.intValue(QStringLiteral("Conexao"), QStringLiteral("Porta"), 1), 3307);
    // Porta=x is not a number, so the default 587 is returned.
    EXPECT_EQ(ini.intValue(QStringLiteral("Email"), QStringLiteral("Porta"), 587), 587);
    EXPECT_EQ(ini.intValue(QStringLiteral("Email"), QStringLiteral("Nada"), 9), 9);
    // The comment line does not become a key.
    EXPECT_FALSE(ini.contains(QStringLiteral("Conexao"), QStringLiteral("comment")));
}

TEST(IniFile, MissingFileReadsEmptyAndSaveCreatesItOwnerOnly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("new.ini"));
    IniFile ini(path);
    ini.load();
    // A missing file loads as empty, so the default d is returned.
    EXPECT_EQ(ini.value(QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("d")), QStringLiteral("d"));
    ini.setValue(QStringLiteral("QtdeHorasBKP"), QStringLiteral("HorasBKP"), QStringLiteral("6"));
    ini.setValue(QStringLiteral("QtdeDiasBKP"), QStringLiteral("DiasBKP"), QStringLiteral("30"));
    ini.save();
    // New sections appear in the order they were set, separated by a blank line, with LF line
    // endings.
    EXPECT_EQ(read(path), QByteArray("[QtdeHorasBKP]\nHorasBKP=6\n\n[QtdeDiasBKP]\nDiasBKP=30\n"));
    // No group or other permission bits are set.
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                          QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
}

TEST(IniFile, SetValueKeepsOtherContent)
{
    QTemporaryDir dir;
    const QString path =
        write(dir, "[Conexao]\nSenha=x\n\n[QtdeHorasBKP]\nhorasbkp=2\n; keep me\n\n[Email]\nPorta=587\n");
    IniFile ini(path);
    ini.load();
    // The existing key horasbkp is rewritten in place with the caller's spelling, and the comment
    // below it stays.
    ini.setValue(QStringLiteral("QtdeHorasBKP"), QStringLiteral("HorasBKP"), QStringLiteral("12"));
    // A new key goes at the end of its section's lines, before the blank line that separates it
    // from the next section.
    ini.setValue(QStringLiteral("Conexao"), QStringLiteral("Banco"), QStringLiteral("loja"));
    ini.save();
    EXPECT_EQ(read(path),
              QByteArray("[Conexao]\nSenha=x\nBanco=loja\n\n[QtdeHorasBKP]\nHorasBKP=12\n; keep me\n\n"
                         "[Email]\nPorta=587\n"));
}

TEST(IniFile, SavesInPlaceWhenTheFolderTakesNoNewFile)
{
    // The program's folder belongs to root; the agent's account owns only
    // its settings file there.
    QTemporaryDir dir;
    const QString path = write(dir, "[QtdeHorasBKP]\nHorasBKP=6\n");
    // The settings file is 0600.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const auto save = [&path] {
        IniFile ini(path);
        ini.load();
        ini.setValue(QStringLiteral("QtdeHorasBKP"), QStringLiteral("HorasBKP"), QStringLiteral("2"));
        ini.save();
    };
    // Root ignores folder permissions, so the folder-refuses-new-files case needs another account.
    if (geteuid() == 0) {
        // Root writes into any folder: the save runs as nobody, as an agent's account would.
        constexpr uid_t nobody = 65534;
        // Hands the file to nobody, so that account can still write the file itself.
        ASSERT_EQ(chown(path.toLocal8Bit().constData(), nobody, nobody), 0);
        // The folder becomes 0705: others can list and enter it but cannot create anything in it.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                              QFileDevice::ExeOther);
        // Forking keeps the privilege drop out of the test process.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group is set first, because after setuid the process can no longer change it.
            // Exit code 3 marks a failed drop.
            if (setgid(nobody) != 0 || setuid(nobody) != 0)
                _exit(3);
            // An exception from save becomes exit code 1, and _exit keeps the child out of gtest's
            // teardown.
            try {
                save();
            } catch (...) {
                _exit(1);
            }
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    } else {
        // The owner may read and enter the folder but not create files in it. Write permission is
        // restored afterwards so the temporary folder can be removed.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        EXPECT_NO_THROW(save());
        QFile::setPermissions(dir.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // The new value is in the file, written in place.
    EXPECT_EQ(read(path), QByteArray("[QtdeHorasBKP]\nHorasBKP=2\n"));
    // The file is still owner-only after the save.
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                          QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
}
