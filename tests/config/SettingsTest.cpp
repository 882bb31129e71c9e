/*
 * Checks Settings::read over an IniFile. Defaults apply when the file is absent, and values are
 * read from the [Conexao], [Email], [Download] and [Sistema] sections. It also checks that
 * rootProblem accepts only an absolute root folder and names the offending key when it rejects
 * one.
 */
#include "config/Settings.h"

#include "config/IniFile.h"
#include "helpers/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sentinora;

TEST(Settings, DefaultsWhenTheFileSaysNothing)
{
    QTemporaryDir dir;
    // The file does not exist; load is expected not to throw, and read then returns only defaults.
    IniFile ini(dir.filePath(QStringLiteral("none.ini")));
    ini.load();
    const Settings s = Settings::read(ini);
    EXPECT_EQ(s.connection.server, QStringLiteral("localhost"));
    EXPECT_EQ(s.connection.port, 3306);
    EXPECT_EQ(s.connection.user, QStringLiteral("root"));
    EXPECT_EQ(s.connection.database, QStringLiteral("varejola"));
    // Without SenhasAlternativas the list of fallback passwords is empty, not a list holding one
    // empty entry.
    EXPECT_TRUE(s.connection.fallbackPasswords.isEmpty());
    EXPECT_EQ(s.mail.port, QStringLiteral("587"));
    // The mail port is kept as text, while the connection port is an int.
    EXPECT_EQ(s.mail.security, QStringLiteral("tentar"));
    EXPECT_EQ(s.root, QStringLiteral("/var/lib/sentinora"));
    EXPECT_EQ(s.shutdownCommand, QStringLiteral("systemctl poweroff"));
}

TEST(Settings, ReadsEverySection)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.ini"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // "#" and ";" inside Senha stay part of the value, whereas SenhasAlternativas is split on ";"
    // into two entries; Seguranca=Exigir is expected back lower-cased as "exigir".
    f.write("[Conexao]\nServidor=localhost\nPorta=3307\nSocket=/run/m.sock\nUsuario=u\nSenha=p#1;x\n"
            "SenhasAlternativas=4061380qz;4061380\nBanco=loja\n"
            "[Email]\nServidor=smtp.exemplo\nPorta=2525\nUsuario=eu\nSenha=s\nRemetente=a@b\nSuporte=c@d\n"
            "Copia=e@f\nSeguranca=Exigir\n"
            "[Download]\nEndereco=https://h/sistema/\nCA=/etc/ca.pem\n"
            "[Sistema]\nRaiz=/srv/c\nDesligar=/bin/true\n");
    f.close();
    IniFile ini(path);
    ini.load();
    const Settings s = Settings::read(ini);
    EXPECT_EQ(s.connection.port, 3307);
    EXPECT_EQ(s.connection.socket, QStringLiteral("/run/m.sock"));
    EXPECT_EQ(s.connection.user, QStringLiteral("u"));
    EXPECT_EQ(s.connection.password, QStringLiteral("p#1;x"));
    EXPECT_EQ(s.connection.fallbackPasswords,
              (QStringList{QStringLiteral("4061380qz"), QStringLiteral("4061380")}));
    EXPECT_EQ(s.connection.database, QStringLiteral("loja"));
    EXPECT_EQ(s.mail.server, QStringLiteral("smtp.exemplo"));
    EXPECT_EQ(s.mail.port, QStringLiteral("2525"));
    EXPECT_EQ(s.mail.from, QStringLiteral("a@b"));
    EXPECT_EQ(s.mail.support, QStringLiteral("c@d"));
    EXPECT_EQ(s.mail.copy, QStringLiteral("e@f"));
    EXPECT_EQ(s.mail.security, QStringLiteral("exigir"));
    EXPECT_EQ(s.download.baseUrl, QStringLiteral("https://h/sistema/"));
    EXPECT_EQ(s.download.caFile, QStringLiteral("/etc/ca.pem"));
    EXPECT_EQ(s.root, QStringLiteral("/srv/c"));
    EXPECT_EQ(s.shutdownCommand, QStringLiteral("/bin/true"));
}

// "/" is accepted as a root. Empty, relative, "./c" and "~/c" are all rejected, and a leading
// tilde is not expanded.
TEST(Settings, TheRootMustBeAnAbsoluteFolder)
{
    const struct
    {
        const char* raiz;
        bool usable;
    } cases[] = {{"/srv/c", true}, {"/", true}, {"", false}, {"bkp", false}, {"./c", false}, {"~/c", false}};
    for (const auto& c : cases) {
        // A default-built Settings is used with only the root replaced, so each case tests the
        // root alone.
        Settings s;
        s.root = QString::fromLatin1(c.raiz);
        const QString problem = s.rootProblem();
        EXPECT_EQ(problem.isEmpty(), c.usable) << c.raiz;
        if (!c.usable) {
            // The rejection message must name "[Sistema] Raiz" so the operator knows which key to
            // change.
            EXPECT_TRUE(problem.contains(QStringLiteral("[Sistema] Raiz"))) << problem.toStdString();
        }
    }
}
