// What the agent says at start about a settings file it does not fully
// understand: one line per value, key, section or kind of line, naming the
// value kept in the file and the one used instead; never a password.
#include "app/StartupLines.h"
#include "config/BackupSchedule.h"
#include "config/IniFile.h"
#include "verify/VerifySettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace Qt::Literals::StringLiterals;

namespace {

QStringList problemsOf(const QByteArray& content)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sentinora.ini"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    file.close();
    return settingsProblems(path);
}

std::string shown(const QStringList& lines)
{
    return lines.join(u'\n').toStdString();
}

} // namespace

TEST(SettingsLines, EachValueNotUnderstoodIsOneLineWithTheValueAndWhatIsUsed)
{
    const struct
    {
        QByteArray content;
        QStringList expected;
    } cases[] = {
        {"[QtdeHorasBKP]\nHorasBKP=-5\n",
         {u"Configuração: [QtdeHorasBKP] HorasBKP=\"-5\" fora de 1 a 999; usado 1"_s}},
        {"[QtdeHorasBKP]\nHorasBKP=06:30\n",
         {u"Configuração: [QtdeHorasBKP] HorasBKP=\"06:30\" não é um número inteiro; usado o padrão 6"_s}},
        {"[QtdeHorasBKP]\nHorasBKP=0\n[QtdeDiasBKP]\nDiasBKP=trinta\n",
         {u"Configuração: [QtdeHorasBKP] HorasBKP=\"0\" fora de 1 a 999; usado 1"_s,
          u"Configuração: [QtdeDiasBKP] DiasBKP=\"trinta\" não é um número inteiro; usado o padrão 0"_s}},
        {"[Verificacao]\nHora=3h\n",
         {u"Configuração: [Verificacao] Hora=\"3h\" não é uma hora (HH:MM); verificação diária dos backups "
          "desligada"_s}},
        {"[Conexao]\nPorta=tres mil\n",
         {u"Configuração: [Conexao] Porta=\"tres mil\" não é um número inteiro; usado o padrão 3306"_s}},
        {"[Email]\nSeguranca=talvez\n",
         {u"Configuração: [Email] Seguranca=\"talvez\" não é tentar, exigir, nunca, ssl; usado o padrão "
          "tentar"_s}},
        {"[Remoto]\nLimite=2 horas\nDiarios=-1\nDesligado=talvez\nVerificar=metade\n",
         {u"Configuração: [Remoto] Limite=\"2 horas\" não é um tempo (90, 90min, 2h, 30s); usado o padrão de "
          "120 min"_s,
          u"Configuração: [Remoto] Diarios=\"-1\" fora de 0 a 2147483647; usado 0"_s,
          u"Configuração: [Remoto] Desligado=\"talvez\" não é sim nem não; a cópia externa segue ligada"_s,
          u"Configuração: [Remoto] Verificar=\"metade\" não é uma porcentagem (5%) nem uma fração (1/10); "
          "usado o padrão 5%"_s}},
        // A key or a section with a typo: named, its value (a password, maybe) not.
        {"[Conexao]\nSevidor=10.0.0.1\nSenhaa=segredo\n[Conexão]\nSenha=segredo\n",
         {u"Configuração: chave Sevidor desconhecida em [Conexao], ignorada"_s,
          u"Configuração: chave Senhaa desconhecida em [Conexao], ignorada"_s,
          u"Configuração: seção [Conexão] desconhecida, ignorada"_s}},
        {"Senha=segredo\n[QtdeHorasBKP]\nHorasBKP=6\nsegredo solto\n",
         {u"Configuração: linha 1 fora de qualquer seção, ignorada"_s,
          u"Configuração: linha 4 não é [seção] nem chave=valor, ignorada"_s}},
        // The first of two keys is the one read.
        {"[QtdeHorasBKP]\nHorasBKP=12\nHorasBKP=x\n", {}},
        // Empty values are as missing ones; comments are no lines.
        {"; comentário\n# outro\n[Verificacao]\nHora=\n[QtdeHorasBKP]\nhorasbkp = 8\n", {}},
    };
    for (const auto& c : cases) {
        const QStringList lines = problemsOf(c.content);
        EXPECT_EQ(lines, c.expected) << c.content.constData() << "\n--\n" << shown(lines);
        EXPECT_FALSE(lines.join(u'\n').contains(u"segredo"_s)) << shown(lines);
    }
}

// A file of junk, or of keys without any section: one line for the whole
// file, instead of "Não foi possível conectar" alone.
TEST(SettingsLines, AFileWithoutAnyKnownSectionIsOneLine)
{
    QByteArray junk;
    for (int i = 0; i < 200; ++i)
        junk += QByteArray::number(i * 7919, 16) + "\x01\xff segredo\n";
    for (const QByteArray& content : {junk, QByteArray("Servidor=localhost\nSenha=segredo\nBanco=loja\n"),
                                      QByteArray("[Geral]\nx=1\n")}) {
        const QStringList lines = problemsOf(content);
        ASSERT_EQ(lines.size(), 1) << shown(lines);
        EXPECT_TRUE(lines[0].startsWith(u"Configuração: nenhuma seção conhecida em "_s)) << shown(lines);
        EXPECT_TRUE(lines[0].endsWith(u"ignoradas); todos os valores são os padrão"_s)) << shown(lines);
        EXPECT_FALSE(lines[0].contains(u"segredo"_s));
    }
    EXPECT_TRUE(problemsOf("").isEmpty());
}

// The shipped template says nothing; what the lines call the value used is
// what the readers use.
TEST(SettingsLines, TheTemplateIsUnderstoodAndTheDefaultsNamedAreTheOnesRead)
{
    EXPECT_EQ(settingsProblems(QStringLiteral(SENTINORA_FIXTURES_DIR "/../../config/sentinora.ini.default")),
              QStringList());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.ini"));
    IniFile ini(path);
    ini.setValue(QStringLiteral("QtdeHorasBKP"), QStringLiteral("HorasBKP"), QStringLiteral("06:30"));
    ini.setValue(QStringLiteral("QtdeDiasBKP"), QStringLiteral("DiasBKP"), QStringLiteral("-5"));
    ini.setValue(QStringLiteral("Verificacao"), QStringLiteral("Hora"), QStringLiteral("3h"));
    ini.save();
    BackupSchedule schedule(path);
    schedule.LerINI();
    EXPECT_EQ(schedule.horasBkp(), 6);
    EXPECT_EQ(schedule.diasBkp(), 0);
    EXPECT_FALSE(VerifySettings::read(ini).enabled());
    const QStringList lines = settingsProblems(path);
    ASSERT_EQ(lines.size(), 3) << shown(lines);
    EXPECT_TRUE(lines[0].endsWith(u"usado o padrão 6"_s));
    EXPECT_TRUE(lines[1].endsWith(u"usado 0"_s));
    EXPECT_TRUE(lines[2].endsWith(u"desligada"_s));
}
