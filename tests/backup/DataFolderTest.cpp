/*
 * Checks serverFolderName, which turns a database name into the name of the folder the server
 * keeps it in, against fixed cases and against the folders a live server really makes for accented
 * Latin letters. It also checks that DataFolder::resolve reports a folder as Found only when it is
 * a real folder inside the data folder. Links that lead out of the data folder, and names that
 * step out of it, come back as Outside. The live test reads the server's datadir, makes its own
 * databases under a unique prefix and drops them again.
 */
#include "backup/DataFolder.h"

#include "core/Errors.h"
#include "helpers/BackupFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

TEST(DataFolder, NamesAreEncodedAsTheServerNamesItsFolders)
{
    struct Case
    {
        QString database, folder;
    };
    for (const Case& c : {
             // Some letters take a short code of one or two characters after '@', others the four
             // hex digits of their code point, as these cases show. A name with the #mysql50#
             // prefix gives its folder the rest of the name, unencoded.
             Case{u"loja_2024"_s, u"loja_2024"_s},
             Case{u"b c"_s, u"b@0020c"_s},
             Case{u"/tmp/x"_s, u"@002ftmp@002fx"_s},
             Case{u".."_s, u"@002e@002e"_s},
             Case{u"a@b"_s, u"a@0040b"_s},
             Case{u"lojação"_s, u"loja@0n@0jo"_s},
             Case{u"À"_s, u"@0G"_s},
             Case{u"ß"_s, u"@1j"_s},
             Case{u"ÿŸ"_s, u"@1r@1R"_s},
             Case{u"×÷"_s, u"@00d7@00f7"_s},
             Case{u"ĸŉŋž"_s, u"@3g@3p@3q@4v"_s},
             Case{u"İ"_s, u"@0130"_s},
             Case{u"#mysql50#a-b"_s, u"a-b"_s},
         })
        EXPECT_EQ(serverFolderName(c.database), c.folder) << c.database.toStdString();
}

// The server's own folders for every Latin letter the encoder knows, in
// small and capital form (the server keeps names in small letters here).
TEST(DataFolder, TheEncodedFolderIsTheOneTheServerMade)
{
    Connection root(serverSettings());
    root.execute({u"SET NAMES utf8mb4"_s});
    const QString dataDir = root.query({u"select @@datadir"_s}).value(0, 0).toString();
    QString letters;
    // 0xC0 to 0x17F covers the Latin-1 letters and Latin Extended-A, including × and ÷, which the
    // encoder writes in hex.
    for (char16_t c = 0xC0; c <= 0x17F; ++c)
        letters += QChar(c);
    // The unique part keeps this run's databases apart from any others, and the prefix is what
    // SHOW DATABASES LIKE matches below.
    const QString prefix = uniqueDatabaseName(u"df"_s).left(12) + u'_';
    QStringList created;
    // 24 letters to a database, plus the blank and dash at the end, which the encoder must also
    // handle; 192 letters make eight databases.
    for (qsizetype i = 0; i < letters.size(); i += 24) {
        const QString name = prefix + letters.mid(i, 24) + u" -"_s;
        root.execute({u"CREATE DATABASE IF NOT EXISTS `"_s + name + u'`'});
        created.append(name);
    }
    const ResultSet listed = root.query({u"SHOW DATABASES LIKE '"_s + prefix + u"%'"_s});
    // Every database made is listed under the prefix, and no other, so each one is checked below.
    EXPECT_EQ(listed.rowCount(), created.size());
    for (int i = 0; i < listed.rowCount(); ++i) {
        const QString name = listed.value(i, 0).toString();
        const DataFolder folder = DataFolder::resolve(dataDir, name);
        // Found proves that a folder of the encoded name exists, which is the folder the server
        // made.
        EXPECT_EQ(folder.status, DataFolder::Status::Found)
            << name.toStdString() << " -> " << serverFolderName(name).toStdString();
        EXPECT_EQ(QFileInfo(folder.path).fileName(), serverFolderName(name));
    }
    // The databases are dropped only after all checks, so a failed check still leaves them behind
    // for that run.
    for (const QString& name : created)
        root.execute({u"DROP DATABASE IF EXISTS `"_s + name + u'`'});
}

TEST(DataFolder, OnlyAFolderInsideTheDataFolderIsFound)
{
    QTemporaryDir dir(testTempTemplate());
    const QString data = dir.filePath(u"data"_s);
    QDir().mkpath(data + u"/loja"_s);
    QDir().mkpath(data + u"/b@0020c"_s);
    QDir().mkpath(dir.filePath(u"fora"_s));
    // A symbolic link inside the data folder that leads to a folder outside it.
    ASSERT_TRUE(QFile::link(dir.filePath(u"fora"_s), data + u"/ligada"_s));
    writeFile(data + u"/arquivo"_s, "x");
    struct Case
    {
        QString database;
        DataFolder::Status status;
    };
    for (const Case& c : {
             // A name with no folder of that name gives Missing, and so does a plain file. So does
             // an absolute path, whose slashes are encoded into one folder name. The link and the
             // #mysql50# names, which keep '.' and '..' unencoded, give Outside, because they
             // point out of the data folder or at the data folder itself.
             Case{u"loja"_s, DataFolder::Status::Found},
             Case{u"b c"_s, DataFolder::Status::Found},
             Case{u"information_schema"_s, DataFolder::Status::Missing},
             Case{u".."_s, DataFolder::Status::Missing},
             Case{dir.filePath(u"fora"_s), DataFolder::Status::Missing},
             Case{u"arquivo"_s, DataFolder::Status::Missing},
             Case{u"ligada"_s, DataFolder::Status::Outside},
             Case{u"#mysql50#.."_s, DataFolder::Status::Outside},
             Case{u"#mysql50#."_s, DataFolder::Status::Outside},
         }) {
        const DataFolder folder = DataFolder::resolve(data + u'/', c.database);
        EXPECT_EQ(folder.status, c.status) << c.database.toStdString();
        if (c.status == DataFolder::Status::Found) {
            // A found folder is given by its canonical path, with links resolved.
            EXPECT_EQ(folder.path, QFileInfo(data + u'/' + serverFolderName(c.database)).canonicalFilePath());
        }
    }
}
