// sentinoractl's stock jobs, run as the real binary against a scratch shop.
#include "helpers/ShopBuilder.h"
#include "helpers/TestServer.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;
using namespace Qt::StringLiterals;

namespace {

// Result of one run of the binary. Only standard output is kept; standard error is dropped.
struct CliRun
{
    // This is the process's exit code, or -1 when it did not finish within the two-minute wait.
    int exitCode;
    // Standard output split on newlines, with empty lines dropped.
    QStringList lines;
};

// Starts the built sentinoractl with --config and the job, and waits for it to end.
CliRun runJob(const QString& config, const QString& job)
{
    QProcess process;
    process.start(QStringLiteral(SENTINORA_BINARY_DIR "/src/cli/sentinoractl"), {u"--config"_s, config, job});
    // A run that hangs returns -1 and no lines, so the exit-code check fails instead of blocking
    // the test.
    if (!process.waitForFinished(120000))
        return {-1, {}};
    return {process.exitCode(),
            QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)};
}

} // namespace

TEST(StockJobsCli, EachJobRunsAndLogsItsLines)
{
    ScratchDatabase scratch;
    Connection db(scratch.settings());
    ShopBuilder shop(db);
    shop.company(1, u"12.345.678/0001-00"_s);
    shop.supplier(1);
    // Product 1 is set to 99 in stock and quota, but its only purchase, two days back, brought 6.
    // The checks at the end expect 6 in stock, in quota and in branch 1.
    shop.product(1, {.qtestoque = 99, .quota = 99});
    // Product 2 is inserted bare, with no stock value, so corrige-campos has an empty field to
    // fill. Its stock is then expected to be 0.
    shop.insert(u"cadprod"_s, {{u"codprod"_s, 2}, {u"revenda"_s, u"S"_s}, {u"excluido"_s, u"N"_s}});
    shop.purchase(
        {.date = QDate::currentDate().addDays(-2), .time = QTime(9, 0), .items = {{1, 6}}, .tipo = u"1AB"_s});
    shop.branchStock(1, 1, 99);

    QTemporaryDir folder(qEnvironmentVariable("SENTINORA_TEST_TMP", QDir::tempPath()) + u"/cli-XXXXXX"_s);
    ASSERT_TRUE(folder.isValid());
    const ConnectionSettings s = scratch.settings();
    QFile ini(folder.filePath(u"sentinora.ini"_s));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // Raiz is the temporary folder itself. Porta and Senha come from the scratch server, and
    // Desligar points at /bin/true.
    ini.write(u"[Conexao]\nServidor=localhost\nPorta=%1\nSocket=%2\nUsuario=root\nSenha=%3\nBanco=%4\n"
              u"[Sistema]\nRaiz=%5\nDesligar=/bin/true\n"_s
                  .arg(QString::number(s.port), s.socket, s.password, s.database, folder.path())
                  .toUtf8());
    ini.close();

    const struct
    {
        QString job;
        QStringList starts;
    } cases[] = {
        {u"corrige-campos"_s, {}},
        {u"estatisticas"_s, {u"INICIO CONFERENCIA ESTOQUE 2 "_s, u"ESTOQUE CONFERIDO 2 "_s}},
        {u"filiais"_s, {u"INICIO CONFERENCIA ESTOQUE FILIAIS "_s, u"ESTOQUE FILIAIS CONFERIDO "_s}},
        {u"estoque"_s,
         {u"INICIO CONFERENCIA ESTOQUE "_s, u"ESTOQUE CONFERIDO "_s, u"INICIO CONFERENCIA ESTOQUE 2 "_s,
          u"ESTOQUE CONFERIDO 2 "_s, u"INICIO CONFERENCIA ESTOQUE FILIAIS "_s,
          u"ESTOQUE FILIAIS CONFERIDO "_s}},
    };
    // The estoque case lists every text that any of the jobs logs, so it serves as the dictionary
    // for recognising lines.
    const QStringList all = cases[3].starts;
    for (const auto& c : cases) {
        const CliRun run = runJob(ini.fileName(), c.job);
        EXPECT_EQ(run.exitCode, 0) << c.job.toStdString();
        // Each line is one of the texts followed by the date and time; the
        // longest text that starts it is the one.
        QStringList logged;
        for (const QString& line : run.lines) {
            QString found;
            for (const QString& text : all) {
                // The longest prefix wins because "INICIO CONFERENCIA ESTOQUE " also begins
                // "INICIO CONFERENCIA ESTOQUE 2 " and "... FILIAIS ". A line "INICIO CONFERENCIA
                // ESTOQUE 2 …" matches both texts, and the longer one is kept.
                if (line.startsWith(text) && text.size() > found.size())
                    found = text;
            }
            // Lines that start with none of the texts are ignored, which is why corrige-campos
            // expects an empty list.
            if (!found.isEmpty())
                logged.append(found);
        }
        // Joining with | turns the order of logged texts into one string, so a mismatch shows both
        // sequences side by side.
        EXPECT_EQ(logged.join(u'|').toStdString(), c.starts.join(u'|').toStdString()) << c.job.toStdString();
    }
    // These checks run after all four jobs have run in the order of the cases, with corrige-campos
    // first.
    EXPECT_EQ(shop.stock(1).toDouble(), 6);
    EXPECT_EQ(shop.quota(1).toDouble(), 6);
    EXPECT_EQ(shop.stock(2).toDouble(), 0) << "the empty stock repaired first, then recalculated";
    EXPECT_EQ(shop.branchRows(1, 1).value(0).toDouble(), 6);
}
