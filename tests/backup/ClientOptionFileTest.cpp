#include "backup/ClientOptionFile.h"

#include "helpers/BackupFixture.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

// The login's password is read back by the dump tool and the client in every
// dump and restore of these tests (BackupServer's password needs quoting);
// here: who may read the file, and that it goes away.
TEST(ClientOptionFile, OnlyItsOwnerMayReadItAndItIsRemovedAfterUse)
{
    ConnectionSettings login;
    login.socket = u"/run/a b.sock"_s;
    login.password = u"s#e\"n\\h a'x;\n"_s;
    QString path;
    {
        const ClientOptionFile file(login);
        path = file.path();
        EXPECT_EQ(QFileInfo(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                  QFile::ReadOwner | QFile::WriteOwner);
        EXPECT_EQ(file.argument(), u"--defaults-file="_s + path);
        EXPECT_EQ(readFile(path),
                  QByteArray("[client]\nhost=\"localhost\"\nport=3306\nsocket=\"/run/a b.sock\"\n"
                             "user=\"root\"\npassword=\"s#e\\\"n\\\\h a'x;\\n\"\n"));
    }
    EXPECT_FALSE(QFileInfo::exists(path));
}
